#pragma once
// Proxy entities (ACAD_PROXY_ENTITY) and entities of classes the reader does not know:
// drawn from the proxy graphics their file keeps for programs without their application.
// The graphics are a binary stream: a header (its size, its number of commands), then
// commands of a size and a type each (circles, arcs, polylines and light-weight polylines,
// polygons, shells and meshes as their edges, texts, the colour the figures after them
// take, and model transforms pushed and popped around them).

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
  std::string GetEntityName() const override {
    return RecordName.empty() ? "ACAD_PROXY_ENTITY" : RecordName;
  }
  void Assign(const TkqDXFEntity& source) override;

  std::vector<uint8_t> Graphics;
  /// The record name of an entity of a class the reader does not know, drawn from its
  /// proxy graphics; empty for ACAD_PROXY_ENTITY.
  std::string RecordName;

 protected:
  void Build(TkqBlockBuilder& builder) override;
};

/// Adds the figures of a proxy graphics stream to the block. Each command's size is checked
/// against the data; a command that is not drawn is counted in the load report under
/// "proxy graphics: " and its name, a damaged stream once as "proxy graphics damaged".
void DecodeProxyGraphics(std::span<const uint8_t> data, TkqBlockBuilder& builder);

}  // namespace draftwell
