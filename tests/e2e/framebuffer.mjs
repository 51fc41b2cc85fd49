// Screenshots read straight from Xvfb's memory-mapped framebuffer (Xvfb -fbdir, XWD format).
// WebDriver's own screenshot command waits for a compositing update that never comes when the
// app renders without hardware acceleration, so the harness does not use it.
import fs from 'node:fs';
import zlib from 'node:zlib';

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(buffers) {
  let c = 0xffffffff;
  for (const buffer of buffers) {
    for (const byte of buffer) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  }
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const name = Buffer.from(type, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32([name, data]));
  return Buffer.concat([length, name, data, crc]);
}

// RGB rows (width * 3 bytes each) as a PNG file.
export function encodePng(width, height, rgb) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 2; // colour type: truecolour
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 3 + 1)] = 0; // filter: none
    rgb.copy(raw, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// The rectangle {x, y, width, height} of the screen in `xwdFile` as PNG bytes.
export function captureRect(xwdFile, rect) {
  const { width, height, rgb } = capturePixels(xwdFile, rect);
  return encodePng(width, height, rgb);
}

// How many pixels differ between two captures of one size (all of them when the sizes differ).
// Two draws of the same page may differ in a few antialiased pixels, depending on how the
// painting was split into regions; a different page differs in thousands.
export function differingPixels(a, b) {
  if (a.width !== b.width || a.height !== b.height) return Math.max(a.width * a.height, b.width * b.height);
  let count = 0;
  for (let i = 0; i < a.rgb.length; i += 3) {
    if (a.rgb[i] !== b.rgb[i] || a.rgb[i + 1] !== b.rgb[i + 1] || a.rgb[i + 2] !== b.rgb[i + 2]) count += 1;
  }
  return count;
}

// The rectangle {x, y, width, height} of the screen in `xwdFile` as {width, height, rgb}.
export function capturePixels(xwdFile, rect) {
  const file = fs.readFileSync(xwdFile);
  const field = (i) => file.readUInt32BE(i * 4);
  const headerSize = field(0);
  const [depthBits, screenWidth, screenHeight] = [field(11), field(4), field(5)];
  const byteOrder = field(7); // 0: least significant byte first
  const bytesPerLine = field(12);
  const masks = [field(14), field(15), field(16)];
  const colours = field(19);
  if (depthBits !== 32) throw new Error(`unsupported framebuffer: ${depthBits} bits per pixel`);
  const pixels = headerSize + colours * 12;
  const x0 = Math.max(0, Math.floor(rect.x));
  const y0 = Math.max(0, Math.floor(rect.y));
  const width = Math.min(screenWidth - x0, Math.floor(rect.width));
  const height = Math.min(screenHeight - y0, Math.floor(rect.height));
  const shifts = masks.map((mask) => Math.clz32(1) - Math.clz32(mask & -mask));
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = pixels + (y0 + y) * bytesPerLine + (x0 + x) * 4;
      const value = byteOrder === 0 ? file.readUInt32LE(at) : file.readUInt32BE(at);
      const out = (y * width + x) * 3;
      for (let c = 0; c < 3; c++) rgb[out + c] = ((value & masks[c]) >>> shifts[c]) & 0xff;
    }
  }
  return { width, height, rgb };
}
