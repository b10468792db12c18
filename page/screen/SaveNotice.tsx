/**
 * Says, without getting in the way, that changes cannot be saved and why (the
 * host's text, which carries the system's reason). The screen goes on with
 * what it holds; the notice goes once a save succeeds.
 */
export function SaveNotice({ error }: { error: string | null }) {
  if (error === null) return null;
  return (
    <p class="saveNotice" role="status">
      更改无法保存：{error}
    </p>
  );
}
