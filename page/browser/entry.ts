import { noiseFillTimesMs } from "../engine/testing/noiseFillTimes";
import { cases } from "./suite";

export interface CaseResult {
  name: string;
  ok: boolean;
  detail: string;
}

declare global {
  interface Window {
    runEngineSuite?: () => Promise<{ results: CaseResult[]; noiseFillMs: Record<string, number> }>;
  }
}

window.runEngineSuite = async () => {
  const results: CaseResult[] = [];
  for (const c of cases) {
    try {
      results.push({ name: c.name, ok: true, detail: await c.run() });
    } catch (error) {
      results.push({ name: c.name, ok: false, detail: error instanceof Error ? error.message : String(error) });
    }
  }
  return { results, noiseFillMs: noiseFillTimesMs() };
};
