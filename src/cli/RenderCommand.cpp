// draftwell render: draws a picture or drawing, fitted with its aspect kept, into a PNG,
// BMP, JPEG or PDF file. The input class comes from the picture-format registry, so every
// format registered at start-up renders the same way.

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

#include "api/RenderJob.h"
#include "cli/BatchRender.h"
#include "cli/Commands.h"
#include "cli/LoadForCommand.h"
#include "formats/AllFormats.h"
#include "platform/Picture.h"
#include "platform/qt/QtGuiScope.h"
#include "render/DXFImage.h"

namespace draftwell::cli {

namespace {

// Printed to stdout for --help and on stderr after each usage error; its three forms are the
// single, batch and thumbnailer paths that Parse chooses between.
constexpr const char* kRenderUsage =
    "usage: draftwell render FILE -o OUT.png|.bmp|.jpg|.pdf [--width N] [--height N]\n"
    "                        [--background white|black] [--layout NAME|INDEX]\n"
    "                        [--mode color|mono|gray] [--no-lineweight] [--no-border]\n"
    "                        [--quiet]\n"
    "       draftwell render FILE|FOLDER... -o FOLDER [--format png|bmp|jpg|pdf] [--jobs N]\n"
    "                        [the options above]   (one output per input, same base name)\n"
    "       draftwell render --thumbnail SIZE FILE OUT.png   (longer side SIZE pixels)\n";

// Filled by Parse in one left-to-right pass: a repeated option overwrites its field, while PassOn
// and DrawingOptions keep every occurrence in order.
struct Options {
  std::vector<std::string> Inputs;
  // Set to Inputs[0] at the end of Parse; the single-file path reads only this one.
  std::string Input;
  std::string Output;
  int Thumbnail = 0;
  bool Quiet = false;
  // Several inputs or folders: rendered one process each into the output folder.
  bool Batch = false;
  std::string Format = "png";
  bool FormatGiven = false;
  int Jobs = 0;
  // Arguments copied verbatim with their values (for example "--width 800" adds both words) for
  // each batch render.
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

// Thrown by Parse and ParseSide and turned into a usage exit by RunRender, so parsing stops at the
// first bad argument.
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

// Folds ASCII letters only and leaves other bytes unchanged; for example "PNG" becomes "png".
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Used for --width, --height, --thumbnail and --jobs alike. The whole value must be digits within
// 1..kMaxOutputSide, so "0", "-5" and "12px" are rejected; for "12px" the end pointer stops short
// of the string's end.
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
    // Consumes the next argument by advancing i, so the loop never takes an option's value for an
    // input; throws when the option is last.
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
    // For example, with "--mode gray" at i=3: start is 3, value() moves i to 4, and the range [3,
    // 5) copies both words.
    if (passOn)
      o.PassOn.insert(o.PassOn.end(), args.begin() + static_cast<std::ptrdiff_t>(start),
                      args.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
  // The thumbnailer's form: "--thumbnail SIZE IN OUT".
  if (o.Thumbnail > 0 && o.Output.empty() && o.Inputs.size() == 2) {
    // SIZE was consumed by --thumbnail, so the two loose words are IN then OUT and the last input
    // becomes the output; when -o is given this form never applies.
    o.Output = o.Inputs.back();
    o.Inputs.pop_back();
  }
  if (o.Inputs.empty()) throw UsageError{"no input file"};
  if (o.Output.empty()) throw UsageError{"no output file (-o OUT)"};
  // An output that is a folder (or named like one) takes a batch; so does a folder of
  // drawings given with an output that names no picture kind. Several inputs need one.
  std::error_code ec;
  // The error_code overload keeps a missing path from throwing. Output is non-empty here, so
  // back() is defined.
  const bool outputFolder = std::filesystem::is_directory(o.Output, ec) || o.Output.back() == '/';
  const bool pictureOutput = FindOutputFormat(Lower(FileExtension(o.Output))) != nullptr;
  // For example, inputs a.dxf and b.dxf with -o out (not a folder, no known extension) make a
  // batch. With -o out.png they do not, and the check below rejects them.
  o.Batch =
      outputFolder ||
      (!pictureOutput && (o.Inputs.size() > 1 || std::filesystem::is_directory(o.Inputs[0], ec)));
  if (o.Inputs.size() > 1 && !o.Batch)
    throw UsageError{"more than one input file ('" + o.Inputs[0] + "', '" + o.Inputs[1] +
                     "') needs an output folder (-o FOLDER)"};
  // FormatGiven is tested rather than Format, because Format defaults to "png".
  if (!o.Batch && (o.FormatGiven || o.Jobs > 0))
    throw UsageError{"--format and --jobs are for several inputs into a folder"};
  o.Input = o.Inputs[0];
  return o;
}

// What the load and the draw could not do in full goes to stderr: a picture with a part
// missing must not pass for a whole one.
void WarnIncomplete(const std::string& input, const TkqDXFImage* drawing, bool quiet) {
  if (!drawing || quiet) return;
  for (const std::string& text : drawing->Converter().Report.Warnings())
    std::fprintf(stderr, "draftwell render: %s: warning: %s\n", input.c_str(), text.c_str());
}

}  // namespace

int RunRender(const std::vector<std::string>& args) {
  // --help anywhere in the arguments wins over parsing, even where it would be an option's value.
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
    // In a batch the output kind comes from --format, not from an extension, so it is checked here
    // rather than in Parse.
    if (!FindOutputFormat(options.Format))
      return Usage("--format is png, bmp, jpg or pdf, not '" + options.Format + "'");
    TBatchRender batch;
    batch.Inputs = options.Inputs;
    batch.OutputFolder = options.Output;
    batch.OutputExtension = options.Format;
    batch.PassOn = options.PassOn;
    // hardware_concurrency may report 0, hence the floor of one job.
    batch.Jobs = options.Jobs > 0
                     ? options.Jobs
                     : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    batch.Quiet = options.Quiet;
    return RunBatchRender(batch);
  }
  // Checked before the Qt scope and the load, so a bad output name costs no loading.
  if (!FindOutputFormat(Lower(FileExtension(options.Output))))
    return Usage("cannot write '" + options.Output + "': the output kind comes from its " +
                 "extension, one of .png, .bmp, .jpg, .pdf");

  // Lives to the end of the function, through both the load and the render; RegisterAllFormats
  // must run before the load looks up the input's class.
  TQtGuiScope gui;
  RegisterAllFormats();
  // The shared picture that is never freed, so the process can exit without taking a large drawing
  // apart.
  TPicture& picture = PictureForCommand();
  try {
    // Loaded directly, without a progress line; a throw becomes an unreadable-input exit carrying
    // the input's name.
    picture.LoadFromFile(options.Input);
  } catch (const std::exception& e) {
    return Unreadable(options.Input + ": " + e.what());
  }
  TGraphic& graphic = *picture.Graphic();
  // A graphic that is empty or has a non-positive side is reported as unreadable rather than
  // rendered.
  if (graphic.Empty() || graphic.Width() <= 0 || graphic.Height() <= 0)
    return Unreadable(options.Input + ": the picture is empty");
  TRenderRequest request;
  request.Width = options.Width;
  request.Height = options.Height;
  request.Thumbnail = options.Thumbnail;
  request.Layout = options.Layout;
  request.Background = options.Background;
  // color maps to 0, mono to 1 and gray to 2; Parse has already limited Mode to these three.
  request.DrawMode = options.Mode == "mono" ? 1 : options.Mode == "gray" ? 2 : 0;
  request.LineWeights = !options.NoLineWeight;
  request.Border = !options.NoBorder;
  // Only a drawing takes the layout, mode, line-weight and border settings; other graphics go to
  // RenderToFile with the same request.
  auto* drawing = dynamic_cast<TkqDXFImage*>(&graphic);
  if (drawing) {
    try {
      ApplyRenderRequest(*drawing, request);
    } catch (const ELayoutNotFound& e) {
      return Usage(e.what());
    }
  } else {
    // Warns once per occurrence, so --mode given twice gives two warnings.
    for (const std::string& name : options.DrawingOptions)
      std::fprintf(stderr, "draftwell render: %s applies to drawings only; ignored for %s\n",
                   name.c_str(), options.Input.c_str());
  }
  try {
    RenderToFile(graphic, request, options.Output);
  } catch (const ERenderFailed& e) {
    return Unreadable(e.what());
  } catch (const std::exception& e) {
    return Unreadable(options.Output + ": " + e.what());
  }
  // Reached only after the file is written; drawing is null for pictures, which have no converter
  // report.
  WarnIncomplete(options.Input, drawing, options.Quiet);
  return kExitOk;
}

}  // namespace draftwell::cli
