# Sourced by the scripts that run Node: puts the project's own Node first on
# PATH when scripts/setup.sh installed one (tools/node, from the npm registry),
# because Debian 12's nodejs is 18 and the page's toolchain needs 20 or newer.
# Debian's npm then runs on it too, since it starts through "env node".
# The package's own bin directory, as npm links no "node" into node_modules/.bin.
for sonavel_node_bin in "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"/node/node_modules/node-linux-*/bin; do
  if [ -x "$sonavel_node_bin/node" ]; then
    case ":$PATH:" in *":$sonavel_node_bin:"*) ;; *) PATH="$sonavel_node_bin:$PATH"; export PATH ;; esac
  fi
done
unset sonavel_node_bin
