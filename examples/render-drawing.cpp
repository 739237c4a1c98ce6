// render-drawing DRAWING OUT.png: prints what a drawing holds and renders it 1000 pixels wide.
#include <draftwell/draftwell.h>
#include <cstdio>

int main(int argc, char** argv) {
  // Exactly two arguments are needed, the drawing and the output image; any other count prints the
  // usage and returns 2, which keeps it apart from 1, a failed open or render.
  if (argc != 3) {
    std::fprintf(stderr, "usage: render-drawing DRAWING OUT.png\n");
    return 2;
  }
  try {
    const draftwell::Drawing drawing = draftwell::Drawing::Open(argv[1]);
    std::printf("%s %s, draftwell %s\n", drawing.Format().c_str(), drawing.Version().c_str(),
                draftwell::LibraryVersion());
    for (const draftwell::LayoutInfo& layout : drawing.Layouts())
      std::printf("layout %s: %g,%g .. %g,%g\n", layout.Name.c_str(), layout.MinX, layout.MinY,
                  layout.MaxX, layout.MaxY);
    // Only the width is set; every other render option keeps its default.
    drawing.RenderToFile(argv[2], {.Width = 1000});
  } catch (const draftwell::Error& e) {
    // Only draftwell::Error is caught here; any other exception leaves main.
    std::fprintf(stderr, "render-drawing: %s\n", e.what());
    return 1;
  }
  return 0;
}
