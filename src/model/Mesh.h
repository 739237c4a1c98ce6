#pragma once
// Meshes (MESH) as they are at subdivision level 0: their faces' outlines.

#include <cstdint>
#include <vector>

#include "model/EntityBlock.h"

namespace draftwell {

class TkqDXFMesh : public TkqDXFBuiltInsert {
 public:
  const char* ClassName() const override { return "TkqDXFMesh"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFMesh>(); }
  std::string GetEntityName() const override { return "MESH"; }
  void Assign(const TkqDXFEntity& source) override;

  std::vector<TPoint3> Vertices;
  /// Each face: indexes into Vertices.
  std::vector<std::vector<int32_t>> Faces;

 protected:
  void Build(TkqBlockBuilder& builder) override;
};

}  // namespace draftwell
