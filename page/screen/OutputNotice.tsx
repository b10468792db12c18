export const OUTPUT_LOST_TEXT = "无法打开音频输出，声音恢复后将自动继续播放";

/** Says that nothing can be heard now and that the mix comes back by itself. */
export function OutputNotice({ available }: { available: boolean }) {
  if (available) return null;
  return (
    <p class="outputNotice" role="status">
      {OUTPUT_LOST_TEXT}
    </p>
  );
}
