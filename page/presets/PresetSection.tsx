import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { MixTrack } from "../engine/types";
import { CrossIcon } from "../screen/icons";
import { defaultPresetName } from "./ids";
import { shownOrder } from "./order";
import type { Preset } from "./types";

export interface PresetSectionProps {
  tracks: readonly MixTrack[];
  presets: readonly Preset[];
  onSavePreset: (name: string) => void;
  onLoadPreset: (id: string) => void;
  onDeletePreset: (id: string) => void;
}

function PresetRow({ preset, onLoad, onDelete }: { preset: Preset; onLoad: () => void; onDelete: () => void }) {
  return (
    <div class="presetRow">
      <button type="button" class="presetLoad" title="加载预设" onClick={onLoad}>
        <span class="presetName">{preset.name}</span>
        <span class="presetMeta">{`${preset.tracks.length} 个声音`}</span>
      </button>
      <button type="button" class="presetDelete" title="删除预设" aria-label={`删除预设 ${preset.name}`} onClick={onDelete}>
        <CrossIcon />
      </button>
    </div>
  );
}

export function PresetSection({ tracks, presets, onSavePreset, onLoadPreset, onDeletePreset }: PresetSectionProps) {
  const [dialogOpen, setDialogOpen] = useState(false);
  const [nameText, setNameText] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const rows = useMemo(() => shownOrder(presets), [presets]);
  const mixEmpty = tracks.length === 0;

  useEffect(() => {
    if (dialogOpen) field.current?.focus();
  }, [dialogOpen]);

  const openDialog = () => {
    if (mixEmpty) return;
    setNameText(defaultPresetName());
    setDialogOpen(true);
  };

  // Saves the mix as it is now: it may have changed while the dialog was open.
  const confirm = (event: Event) => {
    event.preventDefault();
    const name = nameText.trim();
    if (mixEmpty || !name) return;
    onSavePreset(name);
    setDialogOpen(false);
    setNameText("");
  };

  return (
    <section class="mixerSection presetSection" aria-label="预设">
      <div class="mixerSectionHeader">
        <h3 class="mixerSectionTitle">预设</h3>
        <button type="button" class="mixerSectionAction" disabled={mixEmpty} onClick={openDialog}>
          保存
        </button>
      </div>
      {rows.length === 0 ? (
        <div class="presetEmpty">暂无预设</div>
      ) : (
        <div class="presetList">
          {rows.map((preset) => (
            <PresetRow
              key={preset.id}
              preset={preset}
              onLoad={() => onLoadPreset(preset.id)}
              onDelete={() => onDeletePreset(preset.id)}
            />
          ))}
        </div>
      )}
      {dialogOpen && (
        // Only "取消", the backdrop and a save close it; Escape deliberately does not.
        <div
          class="dialogOverlay"
          role="dialog"
          aria-modal="true"
          aria-label="保存预设"
          onClick={(event) => {
            if (event.target === event.currentTarget) setDialogOpen(false);
          }}
        >
          <div class="dialogPanel">
            <h2 class="dialogTitle">保存预设</h2>
            <form onSubmit={confirm}>
              <input
                ref={field}
                class="dialogInput"
                type="text"
                placeholder="预设名称"
                aria-label="预设名称"
                value={nameText}
                onInput={(event) => setNameText(event.currentTarget.value)}
              />
              <div class="dialogActions">
                <button type="button" class="dialogButton" onClick={() => setDialogOpen(false)}>
                  取消
                </button>
                <button type="submit" class="dialogButtonPrimary" disabled={nameText.trim() === ""}>
                  保存
                </button>
              </div>
            </form>
          </div>
        </div>
      )}
    </section>
  );
}
