#pragma once

#include <QRectF>

class DocumentBase;

// A window that shows a document. The document owns its window controllers.
class WindowController {
 public:
  virtual ~WindowController() = default;

  // Not owned; set by the document when it adds the controller, cleared when it removes it.
  DocumentBase* document() const { return document_; }
  void setDocument(DocumentBase* document) { document_ = document; }

  virtual void showWindow() = 0;
  virtual void close() = 0;
  virtual QRectF windowFrame() const = 0;
  // `display` asks for the window to be drawn at once.
  virtual void setWindowFrame(const QRectF& frame, bool display) = 0;

 private:
  DocumentBase* document_ = nullptr;
};
