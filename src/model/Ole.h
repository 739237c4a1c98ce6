#pragma once
// An embedded OLE object in a frame. Without OLE on this platform the object cannot draw
// itself: what can be drawn is the presentation picture it saved beside its data (a
// metafile, a device-independent bitmap or an enhanced metafile), or the bitmap a
// Paintbrush object keeps as its contents. Without either, the frame is drawn alone.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "model/SimpleEntities.h"

namespace draftwell {

/// What the bytes of a presentation picture are.
enum class TkqOlePictureKind : uint8_t {
  None,
  Wmf,  // a Windows metafile (standard header, or placeable)
  Emf,  // an enhanced metafile
  Dib,  // a device-independent bitmap: header, colour table, pixels
  Bmp,  // a BMP file: file header, then a DIB
};

/// The picture an embedded object shows, as its presentation stream describes it.
struct TkqOlePresentation {
  TkqOlePictureKind Kind = TkqOlePictureKind::None;
  std::string Data;
  /// Standard clipboard format (3 metafile, 8 DIB, 14 enhanced metafile, 2 bitmap); 0
  /// when the stream names a registered format or none.
  uint32_t ClipboardFormat = 0;
  uint32_t Aspect = 0;
  int32_t Lindex = -1;
  uint32_t Advf = 0;
  /// The picture's extent in hundredths of a millimetre.
  int32_t Width = 0;
  int32_t Height = 0;
};

/// Reads one "\x02OlePres000"-style stream. Kind stays None for a picture it cannot use
/// (a registered clipboard format, data that are not what the format says). Throws
/// ECompoundFileError when a size runs past the stream.
TkqOlePresentation ParseOlePresentation(std::string_view stream);
/// The presentation picture of an embedded object's compound file: its presentation
/// stream, else the BMP of its "CONTENTS" or native OLE 1 stream. Kind None when it has
/// none; throws ECompoundFileError for a file that cannot be read.
TkqOlePresentation FindOlePresentation(std::string_view compoundFile);

class TkqDXFOle2Frame : public TkqDXFCustomVertex {
 public:
  const char* ClassName() const override { return "TkqDXFOle2Frame"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFOle2Frame>();
  }
  /// Upper-left and lower-right corners.
  TBox3 GetBox() override;
  /// Finds the presentation picture; unreadable data leave the frame without one and are
  /// named in the load report.
  void Loaded(TkqDXFConverter* converter) override;
  void Assign(const TkqDXFEntity& source) override;

  /// Appends the bytes of hexadecimal text (a DXF group 310 chunk). A first chunk that
  /// does not start with the compound-file signature is the frame's header: its byte 24
  /// is the object type (0 when the chunk is shorter) and it is not kept. False when the
  /// text holds something other than pairs of hexadecimal digits (the pairs before it
  /// are kept).
  bool AddData(std::string_view hex);

  /// The compound-file bytes of the embedded object.
  std::string Data;
  TPoint3 LowerRight;
  uint8_t Version = 2;
  uint8_t ObjectType = 0;
  /// What Loaded found to draw.
  TkqOlePresentation Presentation;

 private:
  bool dataStarted_ = false;
};

}  // namespace draftwell
