#pragma once
// Proxy entities (ACAD_PROXY_ENTITY): objects of an application the reader does not know,
// drawn from the proxy graphics their file keeps for programs without that application. The
// graphics are a binary stream: a header (its size, its number of commands), then commands
// of a size and a type each (circles, arcs, polylines, polygons, texts, and the colour the
// figures after them take).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/EntityBlock.h"

namespace draftwell {

class TkqDXFProxy : public TkqDXFBuiltInsert {
 public:
  const char* ClassName() const override { return "TkqDXFProxy"; }
  std::unique_ptr<TkqDXFEntity> Create() const override { return std::make_unique<TkqDXFProxy>(); }
  std::string GetEntityName() const override { return "ACAD_PROXY_ENTITY"; }
  void Assign(const TkqDXFEntity& source) override;

  std::vector<uint8_t> Graphics;

 protected:
  void Build(TkqBlockBuilder& builder) override;
};

/// Adds the figures of a proxy graphics stream to the block. Each command's size is checked
/// against the data; a command that is not drawn is counted in the load report under
/// "proxy graphics: " and its name, a damaged stream once as "proxy graphics damaged".
void DecodeProxyGraphics(std::span<const uint8_t> data, TkqBlockBuilder& builder);

}  // namespace draftwell
