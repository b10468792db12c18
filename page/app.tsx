// The shell of the screen; the mixer renders inside it.
export function App() {
  return (
    <main class="app" aria-label="Sonavel 环境音">
      <h1 class="appTitle">Sonavel 环境音</h1>
    </main>
  );
}
