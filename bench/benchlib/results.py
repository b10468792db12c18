"""Figures collected run by run, and the one table they make."""

import statistics

COLUMNS = ["Sonavel", "Chromium", "baseline"]


def fmt(v, digits):
    text = f"{v:.{digits}f}"
    return text[1:] if text.startswith("-") and not text.strip("-0.") else text


def cell(values, digits):
    values = [v for v in values if v is not None]
    if not values:
        return "—"
    if len(values) == 1:
        return fmt(values[0], digits)
    return f"{fmt(statistics.median(values), digits)} ({fmt(min(values), digits)}–{fmt(max(values), digits)})"


class Results:
    def __init__(self):
        self.rows = {}  # key -> row
        self.order = []
        self.notes = []
        self.breakdown = None  # PSS by process after playing, when the memory figures ran
        self.mappings = None  # the same PSS by what is mapped
        self.threads = {}  # the app's CPU by thread in each window (shown, hidden, paused)

    def row(self, key, label, unit, digits=1, baseline=None):
        if key not in self.rows:
            self.rows[key] = {
                "label": label,
                "unit": unit,
                "digits": digits,
                "baseline": baseline,
                "values": {c: [] for c in COLUMNS},
                "ratios": {},
            }
            self.order.append(key)
        return self.rows[key]

    def add(self, key, column, value):
        self.rows[key]["values"][column].append(value)

    def ratio(self, key, name, a, b):
        if a is None or b is None or b == 0:
            return
        self.rows[key]["ratios"].setdefault(name, []).append(a / b)

    def note(self, text):
        self.notes.append(text)

    def markdown(self):
        lines = [
            "| Figure | Sonavel | Chromium app window | Baseline | Ratio, pair by pair |",
            "| --- | --- | --- | --- | --- |",
        ]
        for key in self.order:
            r = self.rows[key]
            d = r["digits"]
            base = cell(r["values"]["baseline"], d)
            if r["baseline"] and base != "—":
                base = f"{base} ({r['baseline']})"
            ratios = "; ".join(f"{name} {cell(vals, 2)}" for name, vals in r["ratios"].items()) or "—"
            lines.append(
                f"| {r['label']} ({r['unit']}) | {cell(r['values']['Sonavel'], d)} | "
                f"{cell(r['values']['Chromium'], d)} | {base} | {ratios} |"
            )
        return "\n".join(lines)

    def runs(self):
        counts = [len(v) for r in self.rows.values() for v in r["values"].values() if v]
        return (min(counts), max(counts)) if counts else (0, 0)

    def as_json(self):
        return {"rows": {k: self.rows[k] for k in self.order}, "notes": self.notes}
