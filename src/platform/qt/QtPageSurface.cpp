/*
 * Starts a document on a paged device with one painter, hands out one canvas over it, and ends it.
 * A null canvas_ marks the document as ended: Canvas and NewPage then throw, and a second End does
 * nothing.
 */
#include "platform/qt/QtPageSurface.h"

#include <QPdfWriter>
#include <QPrinter>

#include "platform/qt/QtCanvas.h"

namespace draftwell {

TQtPageSurface::TQtPageSurface(QPagedPaintDevice& device, TTargetKind kind) : device_(device) {
  if (!painter_.begin(&device_))
    throw EPrintError(kind == TTargetKind::Pdf ? "Cannot start the PDF document"
                                               : "Cannot start printing");
  // The canvas saves the painter's state, so it is made only once begin has succeeded.
  canvas_ = std::make_unique<TQtCanvas>(painter_, kind);
}

TQtPageSurface::TQtPageSurface(QPdfWriter& writer)
    : TQtPageSurface(static_cast<QPagedPaintDevice&>(writer), TTargetKind::Pdf) {}

TQtPageSurface::TQtPageSurface(QPrinter& printer)
    : TQtPageSurface(static_cast<QPagedPaintDevice&>(printer), TTargetKind::Printer) {}

TQtPageSurface::~TQtPageSurface() {
  canvas_.reset();
  if (painter_.isActive()) painter_.end();
}

TCanvas& TQtPageSurface::Canvas() {
  if (!canvas_) throw EPrintError("The document has already ended");
  return *canvas_;
}

void TQtPageSurface::NewPage() {
  if (!canvas_) throw EPrintError("The document has already ended");
  if (!device_.newPage()) throw EPrintError("Cannot start a new page");
}

void TQtPageSurface::End() {
  if (!canvas_) return;
  // The canvas restores the painter's state when it goes, so it must go before end.
  canvas_.reset();
  if (!painter_.end()) throw EPrintError("Cannot finish the document");
}

}  // namespace draftwell
