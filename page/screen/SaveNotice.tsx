/**
 * Says that the saved data could not be read, where its bytes are kept, and
 * that this session's changes go to a fresh record.
 */
export function StoreBackupNotice({ backup }: { backup: string | null }) {
  if (backup === null) return null;
  return (
    <p class="saveNotice" role="status">
      保存的数据无法读取，原文件已另存为 {backup}；本次的更改将保存为新的记录。
    </p>
  );
}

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
