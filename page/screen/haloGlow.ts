/**
 * The playing halo drawn once into an image: the 2 px ring and its glow
 * (0 0 16px 4px, teal at .22) as a nine-slice border image. The halo repaints
 * at every step of its breath; blitting an image costs a fraction of blurring
 * a box shadow again each time, and it looks the same.
 */

/** How far the glow reaches beyond the halo's edge: spread 4 + blur 16. */
export const GLOW_REACH_PX = 20;
/** A corner slice: the reach plus the halo's 18 px radius and its ring, rounded up. */
export const SLICE_PX = 40;
const RADIUS = 18;
const RING = 2;
const SPREAD = 4;
const BLUR = 16;
const GLOW_COLOUR = "rgba(45, 212, 191, 0.22)";
const RING_COLOUR = "#5eead4";
/** Marks the document once the image is in place; the style sheet keeps the box shadow until then. */
export const HALO_IMAGE_CLASS = "haloImage";
export const HALO_IMAGE_PROPERTY = "--halo-image";
export const HALO_SLICE_PROPERTY = "--halo-slice";

function roundedRect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number): void {
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

/** The image as a data URL at `scale` device pixels per CSS pixel, or null where there is no canvas. */
export function renderHaloImage(doc: Document, scale: number): string | null {
  const canvas = doc.createElement("canvas");
  const side = 2 * SLICE_PX + 1;
  canvas.width = canvas.height = side * scale;
  let ctx: CanvasRenderingContext2D | null;
  try {
    ctx = canvas.getContext("2d");
  } catch {
    return null;
  }
  if (!ctx) return null;
  ctx.scale(scale, scale);
  const box = GLOW_REACH_PX;
  const size = side - 2 * box;
  // The shadow alone: its shape is drawn far off the canvas and only the shadow is offset back.
  const away = side * 4;
  ctx.save();
  ctx.shadowColor = GLOW_COLOUR;
  ctx.shadowBlur = BLUR * scale;
  ctx.shadowOffsetX = away * scale;
  roundedRect(ctx, box - SPREAD - away, box - SPREAD, size + 2 * SPREAD, size + 2 * SPREAD, RADIUS + SPREAD);
  ctx.fillStyle = "#000";
  ctx.fill();
  ctx.restore();
  // An outer shadow is never drawn under its own box.
  ctx.globalCompositeOperation = "destination-out";
  roundedRect(ctx, box, box, size, size, RADIUS);
  ctx.fill();
  ctx.globalCompositeOperation = "source-over";
  ctx.beginPath();
  roundedRect(ctx, box + RING / 2, box + RING / 2, size - RING, size - RING, RADIUS - RING / 2);
  ctx.lineWidth = RING;
  ctx.strokeStyle = RING_COLOUR;
  ctx.stroke();
  try {
    return canvas.toDataURL("image/png");
  } catch {
    return null;
  }
}

/**
 * Puts the image in place for the whole document, once; without a canvas
 * the halo keeps its box shadow.
 */
export function installHaloImage(doc: Document = document): void {
  const root = doc.documentElement;
  if (root.classList.contains(HALO_IMAGE_CLASS)) return;
  const scale = Math.max(1, Math.ceil(doc.defaultView?.devicePixelRatio ?? 1));
  const url = renderHaloImage(doc, scale);
  if (!url) return;
  root.style.setProperty(HALO_IMAGE_PROPERTY, `url("${url}")`);
  root.style.setProperty(HALO_SLICE_PROPERTY, String(SLICE_PX * scale));
  root.classList.add(HALO_IMAGE_CLASS);
}
