#pragma once
// Windows metafiles (".wmf", placeable or not, and ".emf") as pictures: held as their
// bytes and replayed into the rectangle they are drawn into.

#include <string>

#include "platform/Graphic.h"
#include "platform/emf/MetafilePlayer.h"

namespace draftwell {

class TPictureFormats;

class TMetafileGraphic : public TGraphic {
 public:
  TMetafileGraphic() = default;

  void Draw(TCanvas& canvas, const TRect& rect) override;
  /// The size the metafile asks for, in pixels at 96 dpi.
  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  bool Empty() const override { return bytes_.empty(); }
  /// Throws EInvalidGraphic "Not a Windows metafile" for anything else.
  void LoadFromStream(std::istream& stream) override;
  void SaveToStream(std::ostream& stream) const override;
  /// Takes the bytes of a metafile; throws as LoadFromStream.
  void LoadFromBytes(std::string bytes);

  const std::string& Bytes() const { return bytes_; }
  /// What the last Draw did.
  const TMetafileStats& LastStats() const { return stats_; }

 private:
  std::string bytes_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  TMetafileStats stats_;
};

/// Registers ".emf" and ".wmf" with the picture registry.
void RegisterMetafileFormats(TPictureFormats& formats);

}  // namespace draftwell
