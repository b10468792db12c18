// Lint rules for the page and the Node scripts. Formatting is Prettier's: eslint-config-prettier, last, turns off
// every rule that would disagree with it.
import js from "@eslint/js";
import prettier from "eslint-config-prettier";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["build/", "dist/", "node_modules/", "test-results/"] },
  // Recommended sets: real mistakes (unused names, unsafe `any`, floating promises, misused async callbacks).
  js.configs.recommended,
  ...tseslint.configs.recommendedTypeChecked,
  {
    files: ["**/*.ts", "**/*.tsx"],
    languageOptions: { parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname } },
    rules: {
      // The bridge's errors are the host's failure texts, plain strings by protocol, and so are the fakes' rejections.
      "@typescript-eslint/only-throw-error": "off",
      "@typescript-eslint/prefer-promise-reject-errors": "off",
      // Fakes and stubs implement Promise-returning interfaces with async methods that await nothing.
      "@typescript-eslint/require-await": "off",
    },
  },
  {
    // Tests swap methods on fakes on purpose (`fake.method = Fake.prototype.method`).
    files: ["**/*.test.ts", "**/*.test.tsx", "**/testing/**"],
    rules: { "@typescript-eslint/unbound-method": "off" },
  },
  {
    // Hooks called in order and effects that name what they read: the two mistakes Preact's hooks cannot report.
    files: ["**/*.tsx"],
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
    },
  },
  {
    // Plain Node scripts: no TypeScript project covers them.
    files: ["**/*.mjs"],
    extends: [tseslint.configs.disableTypeChecked],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    // The browser suites drive Chromium from Node and hand functions to the page to run there.
    files: ["page/browser/**/*.mjs"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  prettier,
);
