/*
 * Copies and draws meshes. Assign copies the vertex and face lists along with the base entity's
 * data. Build draws each face as one polyline through its vertices, skipping faces it cannot draw
 * and noting them once in the load report.
 */
#include "model/Mesh.h"

#include "model/DXFConv.h"

namespace draftwell {

void TkqDXFMesh::Assign(const TkqDXFEntity& source) {
  TkqDXFBuiltInsert::Assign(source);
  if (const auto* o = dynamic_cast<const TkqDXFMesh*>(&source)) {
    Vertices = o->Vertices;
    Faces = o->Faces;
  }
}

void TkqDXFMesh::Build(TkqBlockBuilder& b) {
  std::vector<TPoint3> outline;
  size_t dropped = 0;
  for (const std::vector<int32_t>& face : Faces) {
    outline.clear();
    for (int32_t i : face) {
      // One index outside Vertices drops the whole face instead of drawing part of it.
      if (i < 0 || static_cast<size_t>(i) >= Vertices.size()) {
        outline.clear();
        break;
      }
      outline.push_back(Vertices[static_cast<size_t>(i)]);
    }
    if (outline.size() < 2) {
      ++dropped;
      continue;
    }
    // Faces of three or more vertices are drawn closed; two vertices give one open segment.
    b.Polyline(outline, outline.size() > 2, clByBlock);
  }
  // One report entry, however many faces were dropped.
  if (dropped)
    b.Converter.Outermost().Report.Add(TkqLoadReport::TkqReportKind::Repaired,
                                       "MESH face with a vertex it does not have");
}

}  // namespace draftwell
