import { useLayoutEffect, useRef } from "preact/hooks";
import { customMinutesValue, digitsOnly, formatRemaining, SLEEP_PRESET_MINUTES } from "./format";

export interface SleepTimerSectionProps {
  remainingMs: number | null;
  fading: boolean;
  customMinutes: string;
  onCustomMinutes: (text: string) => void;
  onStart: (minutes: number) => void;
  onCancel: () => void;
}

export function sleepStatusText(remainingMs: number | null, fading: boolean): string {
  if (fading) return "正在停止...";
  return remainingMs === null ? "未开启" : `剩余 ${formatRemaining(remainingMs)}`;
}

export function SleepTimerSection({
  remainingMs,
  fading,
  customMinutes,
  onCustomMinutes,
  onStart,
  onCancel,
}: SleepTimerSectionProps) {
  const custom = customMinutesValue(customMinutes);
  const timerSet = remainingMs !== null || fading;
  const controls = useRef<HTMLDivElement>(null);
  const hadFocus = useRef(false);
  // Read before each commit, while the pressed control is still there.
  hadFocus.current = controls.current?.contains(document.activeElement) === true;
  // The control that had the focus goes when the timer starts or ends (also by itself): focus moves to the one in its place.
  useLayoutEffect(() => {
    if (hadFocus.current && !controls.current?.contains(document.activeElement))
      controls.current?.querySelector<HTMLElement>("button:not(:disabled)")?.focus();
  }, [timerSet]);
  return (
    <section class="mixerSection sleepTimerSection" aria-label="睡眠定时器">
      <div class="mixerSectionHeader">
        <h3 class="mixerSectionTitle">睡眠定时器</h3>
        {/* A status that is not live: readable on demand, never read out every second. */}
        <p class="sleepTimerStatus" role="status" aria-live="off">
          {sleepStatusText(remainingMs, fading)}
        </p>
      </div>
      <div class="sleepTimerControls" ref={controls}>
        {timerSet ? (
          <button type="button" class="sleepTimerButtonDanger" onClick={onCancel}>
            取消定时器
          </button>
        ) : (
          <>
            {SLEEP_PRESET_MINUTES.map((minutes) => (
              <button key={minutes} type="button" class="sleepTimerButton" onClick={() => onStart(minutes)}>
                {`${minutes} 分钟`}
              </button>
            ))}
            <input
              class="sleepTimerInput"
              type="text"
              inputMode="numeric"
              autoComplete="off"
              placeholder="自定义分钟"
              aria-label="自定义睡眠定时器分钟数，回车或点击开始"
              value={customMinutes}
              onInput={(event) => {
                const field = event.currentTarget;
                const digits = digitsOnly(field.value);
                // Set the field too: a rejected character must vanish even when the state text is unchanged.
                if (field.value !== digits) field.value = digits;
                onCustomMinutes(digits);
              }}
              onKeyDown={(event) => {
                if (event.key !== "Enter") return;
                event.preventDefault();
                if (custom !== null) onStart(custom);
              }}
            />
            <button
              type="button"
              class="sleepTimerStartButton"
              disabled={custom === null}
              onClick={() => custom !== null && onStart(custom)}
            >
              计时
            </button>
          </>
        )}
      </div>
    </section>
  );
}
