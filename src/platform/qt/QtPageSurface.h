#pragma once
// A paged surface (printer or PDF file) that owns the document framing: it starts the
// document, moves to new pages and ends it, and hands out one canvas for drawing on the
// current page. The canvas itself knows nothing of pages.

#include <QPainter>
#include <memory>
#include <stdexcept>

#include "geometry/Errors.h"
#include "platform/Canvas.h"

class QPagedPaintDevice;
class QPdfWriter;
class QPrinter;

namespace draftwell {

class TQtCanvas;

/// The printer or PDF writer refused to start, add a page or finish.
class EPrintError : public EDraftwellError {
 public:
  using EDraftwellError::EDraftwellError;
};

class TQtPageSurface {
 public:
  /// Starts a PDF document on the writer (its file, page size and resolution already set).
  /// Throws EPrintError when the file cannot be written.
  explicit TQtPageSurface(QPdfWriter& writer);
  /// Starts a print job on the printer. Throws EPrintError when the printer refuses.
  explicit TQtPageSurface(QPrinter& printer);
  /// Ends the document if End was not called (errors are then lost: call End).
  ~TQtPageSurface();
  TQtPageSurface(const TQtPageSurface&) = delete;
  TQtPageSurface& operator=(const TQtPageSurface&) = delete;

  /// The canvas of the current page, in the device's pixels. Its state carries over to
  /// the next page.
  TCanvas& Canvas();
  /// Finishes the current page and starts the next one.
  void NewPage();
  /// Finishes the document (for a PDF, completes the file). Throws EPrintError on failure.
  void End();

 private:
  TQtPageSurface(QPagedPaintDevice& device, TTargetKind kind);

  QPagedPaintDevice& device_;
  QPainter painter_;
  std::unique_ptr<TQtCanvas> canvas_;
};

}  // namespace draftwell
