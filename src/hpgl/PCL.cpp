/*
 * Reads the raster part of a PCL job. Sequence splits each escape sequence into value and letter
 * pairs and passes them to Handle, which updates the cursor, palette, configuration and size
 * state, or reads the row bytes that follow. Rows go through Decompress and then AppendRow or
 * AppendBlank, which keep a block within the row and byte caps. EndRaster turns the collected rows
 * into one bitmap, merging bit planes where the encoding needs it. It hands the bitmap to the host
 * at the cursor and moves the cursor below it. The block state (rows_, widest_, blockBytes_,
 * dropped_) lasts from a raster start or first row until EndRaster clears it.
 */
#include "hpgl/PCL.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace draftwell {

namespace {

bool IsLetter(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The fixed colours of the direct-by-plane encoding: bit 0 blue, bit 1 green, bit 2 red.
constexpr uint32_t kPlaneColours[8] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00,
                                       0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// A continuation count: bytes added up to and including the first below 255.
size_t Continuation(const std::vector<uint8_t>& in, size_t& at) {
  size_t total = 0;
  while (at < in.size()) {
    const uint8_t b = in[at++];
    total += b;
    // Example: the bytes 255, 255, 3 give 513 and leave `at` just after the 3; a run of 255s that
    // reaches the end of the input returns their sum.
    if (b < 255) break;
  }
  return total;
}

}  // namespace

// Palette entry 0 starts white and every other entry black; config_ bytes 1 and 2 start at 1, so a
// job that never configures the image gets 1-bit pixels (1 × 1 gives Bits1 in EndRaster).
TpclReader::TpclReader(THost& host) : host_(host) {
  Palette.fill(0);
  Palette[0] = 0xFFFFFF;
  config_[1] = 1;
  config_[2] = 1;
}

bool TpclReader::Handles(int group) {
  switch (group) {
    case 'b':
    case 'l':
    case 'p':
    case 'r':
    case 't':
    case 'v':
      return true;
    default:
      return false;
  }
}

void TpclReader::Sequence(int group) {
  // Value and letter pairs; a lower-case letter goes on to the next pair, an upper-case
  // one ends the sequence.
  for (;;) {
    std::string text;
    // Everything before the parameter letter is the value; only the first 24 characters are kept,
    // but longer values are still consumed.
    while (!IsLetter(host_.PeekByte())) {
      // At the end of the job the pending pair is dropped without calling Handle.
      if (host_.BytesLeft() == 0) return;
      const int c = host_.NextByte();
      // An ESC starts the next sequence: it is put back for the host to read, and the value
      // collected so far is dropped.
      if (c == 0x1B) {
        host_.StepBack();
        return;
      }
      if (text.size() < 24) text.push_back(static_cast<char>(c));
    }
    const int letter = host_.NextByte();
    int64_t value = 0;
    bool ok = !text.empty();
    size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    // A lone sign counts as no integer, so its value is 0.
    ok = ok && i < text.size();
    for (; ok && i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9')
        ok = false;
      else if (value < (int64_t{1} << 40))
        value = value * 10 + (text[i] - '0');
    }
    if (!ok) value = 0;  // not an integer (a decimal point too) counts as 0
    // A sign makes the value relative: "+12" gives relative 12, "-5" relative -5, "12" absolute
    // 12, and "3.5" absolute 0.
    const bool relative = !text.empty() && (text[0] == '+' || text[0] == '-');
    if (!text.empty() && text[0] == '-') value = -value;
    // Handle always sees the upper-case letter: 'x' (0x78) becomes 'X' (0x58).
    Handle(group, letter >= 'a' ? letter - 32 : letter, relative, value);
    if (letter < 'a') return;
  }
}

std::vector<uint8_t> TpclReader::ReadBytes(int64_t count) {
  // A negative count reads nothing, and a count past the end of the job reads only what is left.
  const size_t n =
      static_cast<size_t>(std::clamp<int64_t>(count, 0, static_cast<int64_t>(host_.BytesLeft())));
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(host_.NextByte());
  return out;
}

void TpclReader::Handle(int group, int letter, bool relative, int64_t value) {
  // The group goes in the high byte and the letter in the low byte, so 'p','X' gives 0x7058.
  const int key = group << 8 | letter;
  auto is = [](char g, char l) { return static_cast<int>(g) << 8 | l; };
  if (key == is('b', 'M')) {
    // Any method outside 1, 2, 3 and 10 is kept as set, and Decompress then copies the bytes as
    // they are.
    Compression = static_cast<int>(std::clamp<int64_t>(value, 0, 255));
  } else if (key == is('b', 'V') || key == is('b', 'W')) {
    // The row's data follows the sequence directly in the job, `value` bytes long.
    AppendRow(ReadBytes(value));
  } else if (key == is('b', 'Y')) {
    AppendBlank(value);
  } else if (key == is('l', 'O')) {
    rop_ = static_cast<uint8_t>(value & 0xFF);
  } else if (key == is('p', 'X') || key == is('p', 'Y')) {
    // PCL positions are dots from the top left, Y down the page.
    const double v = static_cast<double>(std::clamp<int64_t>(value, -1000000000, 1000000000)) *
                     host_.PlotterUnitsPerDot();
    // X and Y share the code; a relative value is added to the current position. At 2 plotter
    // units per dot, "+10X" moves 20 units right of the current position, and "10X" moves to 20
    // units from the left.
    double& c = key == is('p', 'X') ? CursorX : CursorY;
    c = (relative ? c : 0) + v;
    host_.CursorMoved(CursorX, CursorY);
  } else if (key == is('p', 'P')) {
    // A value of 0 pushes the configuration and palette, and any other value pops them; a pop with
    // nothing saved is ignored.
    if (value == 0) {
      if (stack_.size() < kMaxPaletteStack)
        stack_.push_back({config_, Palette});
      else
        host_.Repaired("PCL palette pushed more than 64 deep (ignored)");
    } else if (!stack_.empty()) {
      config_ = stack_.back().Config;
      Palette = stack_.back().Palette;
      stack_.pop_back();
    }
  } else if (key == is('r', 'A')) {
    // A raster start begins a fresh block; rows collected before it without an end are thrown
    // away.
    rows_.clear();
    blockBytes_ = 0;
    widest_ = 0;
    // Bit 1 of the start mode later selects scaling to the destination size in EndRaster.
    startMode_ = value;
    inRaster_ = true;
  } else if (key == is('r', 'B') || key == is('r', 'C')) {
    EndRaster();
  } else if (key == is('r', 'S')) {
    sourceWidth_ = std::max<int64_t>(value, 0);
  } else if (key == is('r', 'T')) {
    sourceHeight_ = std::max<int64_t>(value, 0);
  } else if (key == is('r', 'U')) {
    // Only the value 3 does anything; every other value is ignored.
    if (value == 3) host_.SimpleColours();
  } else if (key == is('t', 'R')) {
    // A resolution of zero, a negative one or one above 100000 is ignored.
    if (value > 0 && value <= 100000) host_.SetDotsPerInch(static_cast<double>(value));
  } else if (key == is('t', 'H')) {
    destWidth_ = std::max<int64_t>(value, 0);
  } else if (key == is('t', 'V')) {
    destHeight_ = std::max<int64_t>(value, 0);
  } else if (key == is('v', 'A') || key == is('v', 'B') || key == is('v', 'C')) {
    // Letters A, B and C store components 0, 1 and 2; the letter is already upper case.
    colour_[letter - 'A'] = static_cast<uint8_t>(value & 0xFF);
  } else if (key == is('v', 'I')) {
    // Component 1 is red: the palette keeps blue, green, red from the high byte down.
    if (value >= 0 && value <= 255)
      Palette[static_cast<size_t>(value)] = colour_[0] | static_cast<uint32_t>(colour_[1]) << 8 |
                                            static_cast<uint32_t>(colour_[2]) << 16;
  } else if (key == is('v', 'W')) {
    // All `value` bytes are consumed, but only the first 18 are used; shorter data leaves the
    // remaining configuration bytes as they were.
    const std::vector<uint8_t> bytes = ReadBytes(value);
    std::copy_n(bytes.begin(), std::min(bytes.size(), config_.size()), config_.begin());
  }
}

void TpclReader::AppendBlank(int64_t count) {
  if (count <= 0) return;
  // This is the number of rows that can still be added; the min keeps the subtraction from
  // wrapping. Example: with 65530 rows, "10Y" adds 5 rows and reports the drop.
  const size_t room = kMaxRows - std::min(kMaxRows, rows_.size());
  if (static_cast<uint64_t>(count) > room) {
    count = static_cast<int64_t>(room);
    // The report is made once per block; EndRaster resets dropped_.
    if (!dropped_) host_.Repaired("PCL raster block beyond 65535 rows or 256 MB (rows dropped)");
    dropped_ = true;
  }
  // Blank rows are empty optionals: they count against kMaxRows but add nothing to blockBytes_.
  rows_.resize(rows_.size() + static_cast<size_t>(count));
}

void TpclReader::AppendRow(std::vector<uint8_t> input) {
  // The row is decompressed before the caps are checked, because the delta methods need the
  // previous row as their seed.
  std::vector<uint8_t> row = Decompress(input);
  // A row that would pass either cap is dropped whole, and once the block is full every later row
  // is dropped too.
  if (rows_.size() >= kMaxRows || blockBytes_ + row.size() > kMaxBlockBytes) {
    if (!dropped_) host_.Repaired("PCL raster block beyond 65535 rows or 256 MB (rows dropped)");
    dropped_ = true;
    return;
  }
  // The widest row sets the picture's width in EndRaster.
  widest_ = std::max(widest_, row.size());
  blockBytes_ += row.size();
  rows_.emplace_back(std::move(row));
}

std::vector<uint8_t> TpclReader::Decompress(const std::vector<uint8_t>& in) const {
  std::vector<uint8_t> out;
  // Delta methods start from the row before (a blank row gives nothing to start from).
  if ((Compression == 3 || Compression == 10) && !rows_.empty() && rows_.back())
    out = *rows_.back();
  const size_t seedSize = out.size();
  // The buffer is padded to the full row length, so writes at any offset land inside it; each
  // method trims it before returning.
  out.resize(kMaxRowBytes, 0);
  size_t written = 0;  // the last position written, for the delta methods
  auto put = [&](size_t at, uint8_t b) {
    if (at < kMaxRowBytes) out[at] = b;
  };
  switch (Compression) {
    case 1: {  // run-length: (count, byte) pairs
      size_t at = 0;
      // Each (count, byte) pair writes the byte count+1 times, so (2, 0xAA) writes three 0xAA. An
      // odd trailing byte is ignored.
      for (size_t i = 0; i + 1 < in.size(); i += 2)
        for (int k = 0; k <= in[i]; ++k) put(at++, in[i + 1]);
      out.resize(std::min(at, kMaxRowBytes));
      return out;
    }
    case 2: {  // TIFF PackBits
      size_t at = 0;
      for (size_t i = 0; i < in.size();) {
        const uint8_t k = in[i++];
        // A k below 128 copies the next k+1 bytes, a k above 128 repeats the next byte 257-k times
        // (0xFE, 0x11 gives three 0x11), and 128 does nothing.
        if (k < 128) {
          // A literal run that reaches past the input ends decoding, and none of its bytes are
          // written.
          if (i + k + 1 > in.size()) break;
          for (int j = 0; j <= k; ++j) put(at++, in[i++]);
        } else if (k > 128) {
          if (i >= in.size()) break;
          const uint8_t b = in[i++];
          for (int j = 0; j < 257 - k; ++j) put(at++, b);
        }
      }
      out.resize(std::min(at, kMaxRowBytes));
      return out;
    }
    case 3: {  // delta row: replace bytes of the seed row
      size_t at = 0;
      for (size_t i = 0; i < in.size();) {
        const uint8_t command = in[i++];
        // The top 3 bits give 1 to 8 replacement bytes, and the low 5 bits give the offset from
        // just after the previous replacement. Example: 0x43 replaces 3 bytes, 3 bytes further on.
        const size_t n = (command >> 5) + 1u;
        size_t offset = command & 31u;
        if (offset == 31) offset += Continuation(in, i);
        if (i + n > in.size()) break;
        at += offset;
        for (size_t k = 0; k < n; ++k) put(at++, in[i++]);
        written = std::max(written, at);
      }
      // The row keeps the seed's length, or grows if replacements went past it.
      out.resize(std::min(std::max(seedSize, written), kMaxRowBytes));
      return out;
    }
    case 10: {  // replacement delta row of 3-byte pixels
      // Pixels are 3 bytes each; pixel reads 0 and setPixel does nothing past the cap.
      constexpr size_t kPixels = kMaxRowBytes / 3;
      auto pixel = [&](size_t p) -> uint32_t {
        if (p >= kPixels) return 0;
        return out[3 * p] | static_cast<uint32_t>(out[3 * p + 1]) << 8 |
               static_cast<uint32_t>(out[3 * p + 2]) << 16;
      };
      auto setPixel = [&](size_t p, uint32_t v) {
        if (p >= kPixels) return;
        out[3 * p] = static_cast<uint8_t>(v);
        out[3 * p + 1] = static_cast<uint8_t>(v >> 8);
        out[3 * p + 2] = static_cast<uint8_t>(v >> 16);
        written = std::max(written, 3 * (p + 1));
      };
      uint32_t cache = 0xFFFFFF;
      size_t at = 0, i = 0;
      uint32_t last = 0;
      // A new pixel: a 2-byte delta on the seed pixel, or a 3-byte value.
      auto newPixel = [&]() -> uint32_t {
        // When too few bytes are left for the form at hand, the previous pixel is repeated and no
        // bytes are consumed.
        if (i + 3 > in.size() && !(i + 2 <= in.size() && (in[i] & 0x80))) return last;
        // With the high bit set, the pixel is two bytes holding three 5-bit signed deltas (-16 to
        // 15) added to the seed pixel at the same position; each byte wraps modulo 256, and the
        // field 0x1F means -1.
        if (in[i] & 0x80) {
          const uint32_t w = static_cast<uint32_t>(in[i]) << 8 | in[i + 1];
          i += 2;
          const uint32_t seed = pixel(at);
          auto delta = [](uint32_t bits) {
            return static_cast<int>(bits & 16 ? static_cast<int>(bits) - 32
                                              : static_cast<int>(bits));
          };
          const auto b2 =
              static_cast<uint8_t>(static_cast<int>(seed >> 16 & 0xFF) + delta(w >> 10 & 31));
          const auto b1 =
              static_cast<uint8_t>(static_cast<int>(seed >> 8 & 0xFF) + delta(w >> 5 & 31));
          const auto b0 = static_cast<uint8_t>(static_cast<int>(seed & 0xFF) + delta(w & 31));
          return b0 | static_cast<uint32_t>(b1) << 8 | static_cast<uint32_t>(b2) << 16;
        }
        // The 3-byte form holds 23 bits: 8 for byte 2, 8 for byte 1 and 7 for the top of byte 0.
        // The missing lowest bit comes from byte 1 when bytes 2 and 1 agree in their top 7 bits,
        // and otherwise copies byte 0's top bit.
        const uint32_t v = (static_cast<uint32_t>(in[i]) << 16 |
                            static_cast<uint32_t>(in[i + 1]) << 8 | in[i + 2]) &
                           0x7FFFFF;
        i += 3;
        const uint32_t b2 = v >> 15 & 0xFF, b1 = v >> 7 & 0xFF;
        uint32_t b0 = (v & 0x7F) << 1;
        b0 |= (b2 >> 1) == (b1 >> 1) ? (b1 & 1) : (b0 >> 7 & 1);
        return b0 | b1 << 8 | b2 << 16;
      };
      while (i < in.size()) {
        const uint8_t command = in[i++];
        // Command bits: bit 7 is a run, bits 6-5 the source of the first pixel, bits 4-3 the
        // offset (3 adds a continuation), and bits 2-0 the count.
        size_t offset = (command >> 3) & 3u;
        if (offset == 3) offset += Continuation(in, i);
        at += offset;
        // An offset past the end of the row ends decoding.
        if (at >= kPixels) break;
        uint32_t first = 0;
        // The first pixel is a new one (which also refills the cache), the pixel to its left (0 at
        // the row start), the seed pixel one to its right, or the cached one.
        switch (command & 0x60) {
          case 0x00:
            first = newPixel();
            cache = first;
            break;
          case 0x20:
            first = at > 0 ? pixel(at - 1) : 0;
            break;
          case 0x40:
            first = pixel(at + 1);
            break;
          default:
            first = cache;
        }
        last = first;
        setPixel(at++, first);
        const bool run = (command & 0x80) != 0;
        size_t count = command & 7u;
        if ((command & 0x87) == 0x87) count = 7 + Continuation(in, i);
        // A run repeats the first pixel count+1 more times, and a literal reads count new pixels
        // after it. Example: 0x82 writes a new pixel and 3 copies of it, 4 pixels in all.
        if (run) ++count;
        for (size_t k = 0; k < count && at < kPixels; ++k) {
          last = run ? first : newPixel();
          setPixel(at++, last);
        }
        // A literal with count 7 reads a continuation for further new pixels.
        if ((command & 0x87) == 7) {
          const size_t more = Continuation(in, i);
          for (size_t k = 0; k < more && at < kPixels; ++k) {
            last = newPixel();
            setPixel(at++, last);
          }
        }
      }
      out.resize(std::min(std::max(seedSize, written), kMaxRowBytes));
      return out;
    }
    default:  // 0 and methods not known: the bytes as they are
      // The bytes are cut at kMaxRowBytes.
      out.assign(in.begin(),
                 in.begin() + static_cast<ptrdiff_t>(std::min(in.size(), kMaxRowBytes)));
      return out;
  }
}

void TpclReader::EndRaster() {
  // The block state is reset first, so the next block starts clean even when this returns early.
  inRaster_ = false;
  std::vector<TRow> rows = std::move(rows_);
  rows_.clear();
  blockBytes_ = 0;
  dropped_ = false;
  size_t widest = widest_;
  widest_ = 0;
  if (rows.empty()) return;
  const int mode = config_[1], bitsPerIndex = config_[2];
  const int p = mode * bitsPerIndex;
  // The format comes from mode × bits per index: mode 1 with 8 bits gives Bits8, and mode 3 with 8
  // bits gives 24 and so Bgr24.
  TkqPixelFormat format = p <= 1    ? TkqPixelFormat::Bits1
                          : p <= 4  ? TkqPixelFormat::Bits4
                          : p <= 8  ? TkqPixelFormat::Bits8
                          : p <= 15 ? TkqPixelFormat::Rgb555
                          : p == 16 ? TkqPixelFormat::Rgb565
                          : p <= 24 ? TkqPixelFormat::Bgr24
                                    : TkqPixelFormat::Bgrx32;
  std::vector<uint32_t> palette(Palette.begin(), Palette.end());
  // Mode 2 uses the fixed plane colours, padded to 256 entries, instead of the palette.
  if (mode == 2)
    palette.assign(std::begin(kPlaneColours), std::end(kPlaneColours)), palette.resize(256, 0);
  // In even modes, each group of bitsPerIndex rows (at most 8) is one set of planes, and pixel x
  // gets bit k from plane k. With 3 planes, a pixel set in planes 0 and 2 gets value 5. A trailing
  // partial group uses the planes it has.
  if (mode % 2 == 0 && bitsPerIndex > 0) {
    // By plane: each group of planes becomes one row of one byte per pixel.
    const auto planes = static_cast<size_t>(std::min(bitsPerIndex, 8));
    std::vector<TRow> merged;
    for (size_t r = 0; r < rows.size(); r += planes) {
      std::vector<uint8_t> row(widest * 8, 0);
      for (size_t k = 0; k < planes && r + k < rows.size(); ++k) {
        if (!rows[r + k]) continue;
        const std::vector<uint8_t>& plane = *rows[r + k];
        for (size_t x = 0; x < plane.size() * 8 && x < row.size(); ++x)
          if (plane[x / 8] & (0x80 >> (x % 8))) row[x] |= static_cast<uint8_t>(1u << k);
      }
      merged.emplace_back(std::move(row));
    }
    rows = std::move(merged);
    // Each plane bit became one byte, so the width in bytes grows eightfold.
    widest *= 8;
    format = TkqPixelFormat::Bits8;
  }
  const int bits = BitsPerPixel(format);
  const auto sourceWidth =
      static_cast<int64_t>(sourceWidth_ > 0 ? sourceWidth_ : static_cast<int64_t>(widest) * 8);
  const auto sourceHeight = sourceHeight_ > 0 ? sourceHeight_ : static_cast<int64_t>(rows.size());
  // The width never exceeds what the widest row holds: 100-byte rows at Bits8 give at most 100
  // pixels.
  const int64_t width = std::min<int64_t>(sourceWidth, static_cast<int64_t>(widest) * 8 / bits);
  // Neither size can exceed what was collected, whatever the job's declared source size.
  const int64_t height = std::min<int64_t>(sourceHeight, static_cast<int64_t>(rows.size()));
  // A block with no usable width or height makes no picture.
  if (width <= 0 || height <= 0) return;
  if (const std::string problem = BitmapCapProblem(width, height, format); !problem.empty()) {
    host_.Unsupported("PCL raster picture too large (" + problem + ")");
    return;
  }
  auto picture = std::make_shared<TkqBitmapImage>(width, height, format);
  picture->SetPalette(palette);
  const auto stride = static_cast<size_t>(picture->Stride());
  for (int32_t y = 0; y < picture->Height(); ++y) {
    const TRow& row = rows[static_cast<size_t>(y)];
    // Blank rows are skipped and keep the scan line as the new image holds it.
    if (!row) continue;
    if (y % 256 == 0) host_.Progress();
    uint8_t* line = picture->ScanLine(y);
    // Row bytes past the stride are cut, and a shorter row fills only the start of its line.
    std::copy_n(row->begin(), std::min(stride, row->size()), line);
    // For Bgr24 the first and third bytes of each 3-byte pixel are swapped, reversing the job's
    // byte order into the format's.
    if (format == TkqPixelFormat::Bgr24)
      for (size_t x = 0; x + 2 < stride; x += 3) std::swap(line[x], line[x + 2]);
  }
  if (host_.PlotRotation() != 0) picture->Rotate(host_.PlotRotation());
  // The size on paper: one dot of the resolution per pixel, or the destination size
  // when the raster start asked for scaling.
  const bool odd = (host_.PlotRotation() / 90) % 2 == 1;
  double kx = 1, ky = 1;
  if (startMode_ & 2) {
    const double dw = static_cast<double>(odd ? destHeight_ : destWidth_);
    const double dh = static_cast<double>(odd ? destWidth_ : destHeight_);
    // Destination sizes are decipoints (720 per inch), so this gives dots per pixel. Example: at
    // 300 dpi, a width of 7200 over 1000 pixels gives 300 × 7.2 / 720 = 3.
    kx = host_.DotsPerInch() * (dw / picture->Width()) / 720;
    ky = host_.DotsPerInch() * (dh / picture->Height()) / 720;
    // A zero destination size on one axis takes the other axis's scale; with both zero, the scale
    // is 1.
    if (kx == 0) kx = ky;
    if (kx == 0) kx = 1;
    if (ky == 0) ky = kx;
  }
  // Only 252 and 204 count as a copy; any other operation is reported, and the picture is placed
  // the same way.
  if (rop_ != 252 && rop_ != 204) host_.Unsupported("PCL raster operation (drawn as a copy)");
  const double unit = host_.PlotterUnitsPerDot();
  host_.PlacePicture(picture, CursorX, CursorY, unit * kx, unit * ky);
  // The next block goes on below this one.
  CursorY += picture->Height() * unit * ky;
}

}  // namespace draftwell
