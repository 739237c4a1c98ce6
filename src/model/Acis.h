#pragma once
// Solid-model bodies (REGION, 3DSOLID, BODY and the SURFACE kinds) kept as their ACIS
// data and drawn as a wireframe: the edges of the body's faces, each turned into a line,
// an ellipse or a spline of the model when the body is loaded.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/SimpleEntities.h"
#include "model/Tables.h"

namespace draftwell {

/// A body of ACIS data. Its children are the generated edges; the Pen carries what they
/// are drawn with (colour, layer, line type and its scale, line weight).
class TkqDXFACISEntity : public TkqDXFGroup {
 public:
  TkqDXFACISEntity();
  ~TkqDXFACISEntity() override;
  const char* ClassName() const override { return "TkqDXFACISEntity"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXFACISEntity>();
  }
  TkqColor GetColor() const override { return Pen->PenColor; }
  double GetLineTypeScale() const override { return Pen->LineTypeScale; }
  double GetLineWeight() const override { return Pen->LineWeight; }
  void SetColor(TkqColor color) override { Pen->PenColor = color; }
  void SetLineTypeScale(double scale) override { Pen->SetLineTypeScale(scale); }
  void SetLineType(TkqDXFLineType* lineType) override;
  void SetLineWeight(int hundredths) override { Pen->SetLineWeight(hundredths); }
  /// The edges are walked one by one: each is drawn by its own class's procedure.
  void Visit(TkqDXFConverter& context, TkqWalkCallback callback, void* userData) override;
  void Loaded(TkqDXFConverter* converter) override;
  void Assign(const TkqDXFEntity& source) override;

  /// Appends plain SAT text (as the DWG reader and the binary conversion give it) to Data
  /// in the stored form.
  void AddPlainText(std::string_view text);

  uint8_t Rational = 1;
  std::unique_ptr<TkqDXFPenLine> Pen;
  /// The SAT text as DXF files store it: every byte xor-ed with 0x5F, "|" for the end of
  /// a record. Lines of the text are separated by the stored form of a blank.
  std::string Data;
};

class TkqDXFRegion : public TkqDXFACISEntity {
 public:
  const char* ClassName() const override { return "TkqDXFRegion"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFRegion>(); }
};

class TkqDXF3dSolid : public TkqDXFACISEntity {
 public:
  const char* ClassName() const override { return "TkqDXF3dSolid"; }
  std::unique_ptr<TkqDXFEntity> Create() const override {
    return std::make_unique<TkqDXF3dSolid>();
  }
};

/// BODY, and the SURFACE kinds, which hold the same data.
class TkqDXFBody : public TkqDXFACISEntity {
 public:
  const char* ClassName() const override { return "TkqDXFBody"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFBody>(); }
};

/// The stored form of SAT text back to plain text: records end in "#" and a line break.
std::string DecodeAcisData(std::string_view data);

/// Whether the data start with the head of binary ACIS data (SAB, also as the shape
/// manager of newer releases writes it).
bool IsAcisBinary(std::string_view data);

/// Writes binary ACIS data (SAB, with or without its "ACIS BinaryFile" head) as SAT text:
/// tokens separated by blanks, records ended by "#". Stops at the first tag it does not
/// know or at the end of the data.
std::string AcisBinaryToText(std::string_view sab);

}  // namespace draftwell
