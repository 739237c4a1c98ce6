// draftwell render: draws a picture or drawing, fitted with its aspect kept, into a PNG,
// BMP, JPEG or PDF file. The input class comes from the picture-format registry, so every
// format registered at start-up renders the same way.

#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/BatchRender.h"
#include "cli/Commands.h"
#include "formats/AllFormats.h"
#include "model/Layout.h"
#include "platform/Canvas.h"
#include "platform/Picture.h"
#include "platform/qt/QtCanvas.h"
#include "platform/qt/QtGuiScope.h"
#include "platform/qt/QtPageSurface.h"
#include "render/DXFImage.h"

namespace draftwell::cli {

namespace {

constexpr const char* kRenderUsage =
    "usage: draftwell render FILE -o OUT.png|.bmp|.jpg|.pdf [--width N] [--height N]\n"
    "                        [--background white|black] [--layout NAME|INDEX]\n"
    "                        [--mode color|mono|gray] [--no-lineweight] [--no-border]\n"
    "                        [--quiet]\n"
    "       draftwell render FILE|FOLDER... -o FOLDER [--format png|bmp|jpg|pdf] [--jobs N]\n"
    "                        [the options above]   (one output per input, same base name)\n"
    "       draftwell render --thumbnail SIZE FILE OUT.png   (longer side SIZE pixels)\n";

// Raster outputs are QImages; this keeps one side within what image files and QPainter
// handle and bounds the memory of a mistyped size.
constexpr int kMaxOutputSide = 32767;

enum class OutputKind { Raster, Pdf };

struct OutputFormat {
  std::string_view Extension;
  OutputKind Kind;
  const char* QtFormat;
};
constexpr OutputFormat kOutputFormats[] = {{"bmp", OutputKind::Raster, "bmp"},
                                           {"jpeg", OutputKind::Raster, "jpeg"},
                                           {"jpg", OutputKind::Raster, "jpeg"},
                                           {"pdf", OutputKind::Pdf, nullptr},
                                           {"png", OutputKind::Raster, "png"}};

struct Options {
  std::vector<std::string> Inputs;
  std::string Input;
  std::string Output;
  int Thumbnail = 0;
  bool Quiet = false;
  // Several inputs or folders: rendered one process each into the output folder.
  bool Batch = false;
  std::string Format = "png";
  bool FormatGiven = false;
  int Jobs = 0;
  std::vector<std::string> PassOn;
  int Width = 0;
  int Height = 0;
  TColor Background = 0xFFFFFF;
  bool BackgroundGiven = false;
  // Options of drawings; pictures have no layouts, colour modes, line weights or borders.
  std::vector<std::string> DrawingOptions;
  std::string Layout;
  std::string Mode = "color";
  bool NoLineWeight = false;
  bool NoBorder = false;
};

struct UsageError {
  std::string Message;
};

int Usage(const std::string& message) {
  std::fprintf(stderr, "draftwell render: %s\n%s", message.c_str(), kRenderUsage);
  return kExitUsage;
}

int Unreadable(const std::string& message) {
  std::fprintf(stderr, "draftwell render: %s\n", message.c_str());
  return kExitUnreadable;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

int ParseSide(const std::string& name, const std::string& value) {
  int n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size() || n < 1 || n > kMaxOutputSide)
    throw UsageError{name + " wants a whole number from 1 to " + std::to_string(kMaxOutputSide) +
                     ", not '" + value + "'"};
  return n;
}

Options Parse(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
      return args[++i];
    };
    // Everything but the inputs, the output and the batch's own options is passed on to
    // each file's render.
    const size_t start = i;
    bool passOn = true;
    if (a == "-o" || a == "--output") {
      o.Output = value();
      passOn = false;
    } else if (a == "--format") {
      o.Format = Lower(value());
      o.FormatGiven = true;
      passOn = false;
    } else if (a == "--jobs") {
      o.Jobs = ParseSide(a, value());
      passOn = false;
    } else if (a == "--quiet" || a == "-q") {
      o.Quiet = true;
    } else if (a == "--thumbnail") {
      o.Thumbnail = ParseSide(a, value());
    } else if (a == "--width") {
      o.Width = ParseSide(a, value());
    } else if (a == "--height") {
      o.Height = ParseSide(a, value());
    } else if (a == "--background") {
      const std::string& v = value();
      if (v != "white" && v != "black") throw UsageError{"--background is white or black"};
      o.Background = v == "white" ? 0xFFFFFF : 0x000000;
      o.BackgroundGiven = true;
    } else if (a == "--mode") {
      const std::string& v = value();
      if (v != "color" && v != "mono" && v != "gray")
        throw UsageError{"--mode is color, mono or gray"};
      o.Mode = v;
      o.DrawingOptions.push_back(a);
    } else if (a == "--layout") {
      o.Layout = value();
      o.DrawingOptions.push_back(a);
    } else if (a == "--no-lineweight" || a == "--no-border") {
      (a == "--no-lineweight" ? o.NoLineWeight : o.NoBorder) = true;
      o.DrawingOptions.push_back(a);
    } else if (a.size() > 1 && a.front() == '-') {
      throw UsageError{"unknown option '" + a + "'"};
    } else {
      o.Inputs.push_back(a);
      passOn = false;
    }
    if (passOn)
      o.PassOn.insert(o.PassOn.end(), args.begin() + static_cast<std::ptrdiff_t>(start),
                      args.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
  // The thumbnailer's form: "--thumbnail SIZE IN OUT".
  if (o.Thumbnail > 0 && o.Output.empty() && o.Inputs.size() == 2) {
    o.Output = o.Inputs.back();
    o.Inputs.pop_back();
  }
  if (o.Inputs.empty()) throw UsageError{"no input file"};
  if (o.Output.empty()) throw UsageError{"no output file (-o OUT)"};
  // An output that is a folder (or named like one) takes a batch; so does a folder of
  // drawings given with an output that names no picture kind. Several inputs need one.
  std::error_code ec;
  const bool outputFolder = std::filesystem::is_directory(o.Output, ec) || o.Output.back() == '/';
  const bool pictureOutput =
      std::ranges::find(kOutputFormats, Lower(FileExtension(o.Output)), &OutputFormat::Extension) !=
      std::end(kOutputFormats);
  o.Batch =
      outputFolder ||
      (!pictureOutput && (o.Inputs.size() > 1 || std::filesystem::is_directory(o.Inputs[0], ec)));
  if (o.Inputs.size() > 1 && !o.Batch)
    throw UsageError{"more than one input file ('" + o.Inputs[0] + "', '" + o.Inputs[1] +
                     "') needs an output folder (-o FOLDER)"};
  if (!o.Batch && (o.FormatGiven || o.Jobs > 0))
    throw UsageError{"--format and --jobs are for several inputs into a folder"};
  o.Input = o.Inputs[0];
  return o;
}

// The output size: as asked, the missing side from the picture's aspect, or the natural
// size, each side within kMaxOutputSide.
TSize OutputSize(const Options& o, int32_t w, int32_t h) {
  const auto side = [](double v) {
    return static_cast<int32_t>(
        std::clamp(std::round(v), 1.0, static_cast<double>(kMaxOutputSide)));
  };
  if (o.Width > 0 && o.Height > 0) return {o.Width, o.Height};
  if (o.Width > 0) return {o.Width, side(static_cast<double>(o.Width) * h / w)};
  if (o.Height > 0) return {side(static_cast<double>(o.Height) * w / h), o.Height};
  const double shrink = std::min(1.0, static_cast<double>(kMaxOutputSide) / std::max(w, h));
  return {side(w * shrink), side(h * shrink)};
}

// The picture fitted into the area with its aspect kept, centred.
TRect FittedRect(const TRect& area, int32_t w, int32_t h) {
  const double scale =
      std::min(static_cast<double>(area.Width()) / w, static_cast<double>(area.Height()) / h);
  const auto dw = static_cast<int32_t>(std::max(1.0, std::round(w * scale)));
  const auto dh = static_cast<int32_t>(std::max(1.0, std::round(h * scale)));
  const int32_t left = area.Left + static_cast<int32_t>((area.Width() - dw) / 2);
  const int32_t top = area.Top + static_cast<int32_t>((area.Height() - dh) / 2);
  return {left, top, left + dw, top + dh};
}

void DrawFitted(TCanvas& canvas, TGraphic& graphic, TColor background) {
  canvas.SetBrush({TBrushStyle::Solid, background, 255});
  canvas.FillRect(canvas.Bounds());
  TCanvasStateGuard saved(canvas);
  if (dynamic_cast<TkqDXFImage*>(&graphic)) {
    // A drawing keeps its aspect itself and fills the whole output with its background.
    graphic.Draw(canvas, canvas.Bounds());
    return;
  }
  graphic.Draw(canvas, FittedRect(canvas.Bounds(), graphic.Width(), graphic.Height()));
}

// The layout the option names (a name, or an index), else the one the drawing's header
// selects, as the viewer opens it. Throws UsageError for a layout the drawing lacks.
TkqDXFLayout* ChooseLayout(TkqDXFImage& drawing, const std::string& wanted) {
  TkqDXFConverter& c = drawing.Converter();
  if (wanted.empty()) return c.Layout(c.TileLayout());
  int index = -1;
  const auto [end, ec] = std::from_chars(wanted.data(), wanted.data() + wanted.size(), index);
  if (ec == std::errc() && end == wanted.data() + wanted.size()) {
    if (TkqDXFLayout* l = c.Layout(index)) return l;
  }
  for (int i = 0; i < c.LayoutCount(); ++i)
    if (Lower(c.Layout(i)->Name) == Lower(wanted)) return c.Layout(i);
  std::string names;
  for (int i = 0; i < c.LayoutCount(); ++i) names += (i ? ", " : "") + c.Layout(i)->Name;
  throw UsageError{"no layout '" + wanted + "' in the drawing (it has: " + names + ")"};
}

void ApplyDrawingOptions(TkqDXFImage& drawing, const Options& o) {
  drawing.SetCurrentLayout(ChooseLayout(drawing, o.Layout));
  drawing.SetBackgroundColor(o.Background);
  // The foreground colour goes with the background: black on white, white on black.
  drawing.SetDefaultColor(o.Background == 0x000000 ? 0xFFFFFF : 0x000000);
  drawing.SetDrawMode(o.Mode == "mono" ? 1 : o.Mode == "gray" ? 2 : 0);
  drawing.SetShowLineWeight(!o.NoLineWeight);
  drawing.SetWithoutBorder(o.NoBorder);
  drawing.SetStretch(false);
}

// What the load and the draw could not do in full goes to stderr: a picture with a part
// missing must not pass for a whole one.
void WarnIncomplete(const std::string& input, const TkqDXFImage* drawing, bool quiet) {
  if (!drawing || quiet) return;
  for (const std::string& text : drawing->Converter().Report.Warnings())
    std::fprintf(stderr, "draftwell render: %s: warning: %s\n", input.c_str(), text.c_str());
}

// Drawings have no natural pixel size worth keeping (one pixel per drawing unit): without
// a size they render with their longer side this many pixels.
constexpr int kDefaultDrawingSide = 1600;

}  // namespace

int RunRender(const std::vector<std::string>& args) {
  if (std::ranges::find(args, "--help") != args.end() ||
      std::ranges::find(args, "-h") != args.end()) {
    std::fputs(kRenderUsage, stdout);
    return kExitOk;
  }
  Options options;
  try {
    options = Parse(args);
  } catch (const UsageError& e) {
    return Usage(e.Message);
  }
  if (options.Batch) {
    if (std::ranges::find(kOutputFormats, options.Format, &OutputFormat::Extension) ==
        std::end(kOutputFormats))
      return Usage("--format is png, bmp, jpg or pdf, not '" + options.Format + "'");
    TBatchRender batch;
    batch.Inputs = options.Inputs;
    batch.OutputFolder = options.Output;
    batch.OutputExtension = options.Format;
    batch.PassOn = options.PassOn;
    batch.Jobs = options.Jobs > 0
                     ? options.Jobs
                     : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    batch.Quiet = options.Quiet;
    return RunBatchRender(batch);
  }
  const std::string outExt = Lower(FileExtension(options.Output));
  const auto format = std::ranges::find(kOutputFormats, outExt, &OutputFormat::Extension);
  if (format == std::end(kOutputFormats))
    return Usage("cannot write '" + options.Output + "': the output kind comes from its " +
                 "extension, one of .png, .bmp, .jpg, .pdf");

  TQtGuiScope gui;
  RegisterAllFormats();
  TPicture picture;
  try {
    picture.LoadFromFile(options.Input);
  } catch (const std::exception& e) {
    return Unreadable(options.Input + ": " + e.what());
  }
  TGraphic& graphic = *picture.Graphic();
  const int32_t w = graphic.Width();
  const int32_t h = graphic.Height();
  if (graphic.Empty() || w <= 0 || h <= 0)
    return Unreadable(options.Input + ": the picture is empty");
  auto* drawing = dynamic_cast<TkqDXFImage*>(&graphic);
  if (drawing) {
    try {
      ApplyDrawingOptions(*drawing, options);
    } catch (const UsageError& e) {
      return Usage(e.Message);
    }
  } else {
    for (const std::string& name : options.DrawingOptions)
      std::fprintf(stderr, "draftwell render: %s applies to drawings only; ignored for %s\n",
                   name.c_str(), options.Input.c_str());
  }

  if (options.Thumbnail > 0) {
    // The longer side is the thumbnail's size, the other follows the picture's aspect.
    const double aw = drawing ? std::max(drawing->AbsWidth(), 1e-9) : w;
    const double ah = drawing ? std::max(drawing->AbsHeight(), 1e-9) : h;
    const bool wide = !(std::isfinite(aw) && std::isfinite(ah)) || aw >= ah;
    (wide ? options.Width : options.Height) = options.Thumbnail;
  }
  TSize size = OutputSize(options, w, h);
  // Extents that are not finite have no aspect to keep: the default square.
  const bool finiteExtents =
      drawing && std::isfinite(drawing->AbsWidth()) && std::isfinite(drawing->AbsHeight());
  if (drawing && !finiteExtents) {
    if (options.Width == 0 && options.Height == 0)
      size = {kDefaultDrawingSide, kDefaultDrawingSide};
    else if (options.Width == 0 || options.Height == 0)
      size = {options.Width > 0 ? options.Width : options.Height,
              options.Height > 0 ? options.Height : options.Width};
  } else if (drawing && options.Width == 0 && options.Height == 0) {
    const double aw = std::max(drawing->AbsWidth(), 1e-9),
                 ah = std::max(drawing->AbsHeight(), 1e-9);
    const double k = kDefaultDrawingSide / std::max(aw, ah);
    size = {std::max(1, static_cast<int>(std::lround(aw * k))),
            std::max(1, static_cast<int>(std::lround(ah * k)))};
  } else if (drawing && (options.Width == 0 || options.Height == 0)) {
    const double aspect =
        std::max(drawing->AbsWidth(), 1e-9) / std::max(drawing->AbsHeight(), 1e-9);
    const auto side = [](double v) {
      return static_cast<int32_t>(
          std::clamp(std::round(v), 1.0, static_cast<double>(kMaxOutputSide)));
    };
    if (options.Width > 0) size = {options.Width, side(options.Width / aspect)};
    if (options.Height > 0) size = {side(options.Height * aspect), options.Height};
  }
  try {
    if (format->Kind == OutputKind::Pdf) {
      // One device pixel per point, since page sizes are kept in whole points: the page is
      // exactly the output size.
      QPdfWriter writer(QString::fromStdString(options.Output));
      writer.setResolution(72);
      writer.setPageLayout(QPageLayout(QPageSize(QSizeF(size.Width, size.Height), QPageSize::Point,
                                                 QString(), QPageSize::ExactMatch),
                                       QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
      TQtPageSurface surface(writer);
      DrawFitted(surface.Canvas(), graphic, options.Background);
      surface.End();
      WarnIncomplete(options.Input, drawing, options.Quiet);
      return kExitOk;
    }
    QImage image(size.Width, size.Height, QImage::Format_RGB32);
    if (image.isNull())
      return Unreadable("cannot allocate a " + std::to_string(size.Width) + " x " +
                        std::to_string(size.Height) + " image");
    {
      TQtCanvas canvas(image);
      DrawFitted(canvas, graphic, options.Background);
    }
    // PNG at a light compression level: a large picture is written several times faster
    // for a file a little bigger; other formats keep their writers' defaults.
    const int quality = std::string_view(format->QtFormat) == "png" ? 85 : -1;
    if (!image.save(QString::fromStdString(options.Output), format->QtFormat, quality))
      return Unreadable("cannot write '" + options.Output + "'");
  } catch (const std::exception& e) {
    return Unreadable(options.Output + ": " + e.what());
  }
  WarnIncomplete(options.Input, drawing, options.Quiet);
  return kExitOk;
}

}  // namespace draftwell::cli
