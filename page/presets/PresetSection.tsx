import { useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import type { MixTrack } from "../engine/types";
import { CrossIcon } from "../screen/icons";
import { holdWhileAttended, useUndoOffers } from "../screen/undoOffers";
import { defaultPresetName } from "./ids";
import type { RemovedPreset } from "./operations";
import { shownOrder } from "./order";
import type { Preset } from "./types";

export interface PresetSectionProps {
  tracks: readonly MixTrack[];
  presets: readonly Preset[];
  onSavePreset: (name: string) => void;
  onLoadPreset: (id: string) => void;
  /** Deletes at once; answers what an undo puts back. */
  onDeletePreset: (id: string) => RemovedPreset | null;
  onRestorePreset: (removed: RemovedPreset) => void;
}

export const deletedPresetText = (name: string) => `已删除「${name}」`;

const FOCUSABLE = "button:not(:disabled), input:not(:disabled), [tabindex]:not([tabindex='-1'])";

/** Tab and Shift+Tab go round the dialog's controls instead of leaving it. */
function cycleFocus(event: KeyboardEvent, dialog: HTMLElement | null): void {
  if (!dialog) return;
  const controls = [...dialog.querySelectorAll<HTMLElement>(FOCUSABLE)];
  if (controls.length === 0) return;
  const at = controls.indexOf(document.activeElement as HTMLElement);
  const next = event.shiftKey
    ? at <= 0
      ? controls.length - 1
      : at - 1
    : at === controls.length - 1 || at < 0
      ? 0
      : at + 1;
  event.preventDefault();
  controls[next]!.focus();
}

/** Focus that reaches anything outside the open dialog (a click, a script) goes back into it. */
function holdFocusIn(dialog: { current: HTMLElement | null }, home: { current: HTMLElement | null }): () => void {
  const onFocus = (event: FocusEvent) => {
    const inside = dialog.current;
    if (inside && event.target instanceof Node && !inside.contains(event.target)) home.current?.focus();
  };
  document.addEventListener("focusin", onFocus);
  return () => document.removeEventListener("focusin", onFocus);
}

/** A deleted preset's row, kept in its place until the undo ends, so the rows below do not move under the pointer. */
function DeletedRow({
  preset,
  onUndo,
  attended,
}: {
  preset: Preset;
  onUndo: () => void;
  attended: ReturnType<typeof holdWhileAttended>;
}) {
  return (
    <div class="presetRow presetRowDeleted" data-preset={preset.id} {...attended}>
      <div class="undoLine">
        <p class="undoText" role="status">
          {deletedPresetText(preset.name)}
        </p>
        <button type="button" class="undoButton" aria-label={`撤销删除预设 ${preset.name}`} onClick={onUndo}>
          撤销
        </button>
      </div>
    </div>
  );
}

function PresetRow({
  preset,
  onLoad,
  onDelete,
}: {
  preset: Preset;
  onLoad: () => void;
  onDelete: (event: Event) => void;
}) {
  return (
    <div class="presetRow" data-preset={preset.id}>
      <button type="button" class="presetLoad" title="加载预设" onClick={onLoad}>
        <span class="presetName">{preset.name}</span>
        <span class="presetMeta">{`${preset.tracks.length} 个声音`}</span>
      </button>
      <button
        type="button"
        class="presetDelete"
        title="删除预设"
        aria-label={`删除预设 ${preset.name}`}
        onClick={onDelete}
      >
        <CrossIcon />
      </button>
    </div>
  );
}

/** Where focus goes once the control that held it is gone from the list. */
function focusInRow(list: HTMLElement | null, id: string, selector: string): void {
  list?.querySelector<HTMLElement>(`[data-preset="${CSS.escape(id)}"] ${selector}`)?.focus();
}

export function PresetSection(props: PresetSectionProps) {
  const { tracks, presets, onSavePreset, onLoadPreset, onDeletePreset, onRestorePreset } = props;
  const [dialogOpen, setDialogOpen] = useState(false);
  const [nameText, setNameText] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const overlay = useRef<HTMLDivElement>(null);
  const saveButton = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const wasOpen = useRef(false);
  const deleted = useUndoOffers<RemovedPreset>();
  const pendingFocus = useRef<{ id: string; selector: string } | null>(null);
  const rows = useMemo(() => {
    const listed = new Set(presets.map((p) => p.id));
    const gone = [...deleted.offers.values()].map((r) => r.preset).filter((p) => !listed.has(p.id));
    return shownOrder([...presets, ...gone]).map((preset) => ({ preset, deleted: !listed.has(preset.id) }));
  }, [presets, deleted.offers]);
  const mixEmpty = tracks.length === 0;

  // After the row changed under the focus: on to its replacement.
  useLayoutEffect(() => {
    const wanted = pendingFocus.current;
    if (!wanted) return;
    pendingFocus.current = null;
    focusInRow(list.current, wanted.id, wanted.selector);
  });

  const remove = (id: string, event: Event) => {
    const removed = onDeletePreset(id);
    if (!removed) return;
    deleted.offer(id, removed);
    if (event.currentTarget === document.activeElement) pendingFocus.current = { id, selector: ".undoButton" };
  };
  const undo = (removed: RemovedPreset) => {
    onRestorePreset(removed);
    deleted.drop(removed.preset.id);
    pendingFocus.current = { id: removed.preset.id, selector: ".presetDelete" };
  };

  // In the same commit as the dialog itself: focus never falls to the page in between.
  useLayoutEffect(() => {
    if (dialogOpen) {
      wasOpen.current = true;
      field.current?.focus();
      // Typing replaces the default name instead of appending to it.
      field.current?.select();
      return holdFocusIn(overlay, field);
    }
    // Back where the dialog was opened from.
    if (wasOpen.current) {
      wasOpen.current = false;
      saveButton.current?.focus();
    }
    return undefined;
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
        <button ref={saveButton} type="button" class="mixerSectionAction" disabled={mixEmpty} onClick={openDialog}>
          保存
        </button>
      </div>
      {rows.length === 0 ? (
        <p class="presetEmpty">暂无预设</p>
      ) : (
        <div class="presetList" ref={list}>
          {rows.map(({ preset, deleted: gone }) => {
            const removed = gone ? deleted.offers.get(preset.id) : undefined;
            return removed ? (
              <DeletedRow
                key={preset.id}
                preset={preset}
                onUndo={() => undo(removed)}
                attended={holdWhileAttended(deleted, preset.id)}
              />
            ) : (
              <PresetRow
                key={preset.id}
                preset={preset}
                onLoad={() => onLoadPreset(preset.id)}
                onDelete={(event) => remove(preset.id, event)}
              />
            );
          })}
        </div>
      )}
      {dialogOpen && (
        // Only "取消", the backdrop and a save close it; Escape deliberately does not.
        <div
          ref={overlay}
          class="dialogOverlay"
          role="dialog"
          aria-modal="true"
          aria-label="保存预设"
          onClick={(event) => {
            if (event.target === event.currentTarget) setDialogOpen(false);
          }}
          onKeyDown={(event) => {
            if (event.key === "Tab") cycleFocus(event, overlay.current);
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
