// caldrane-probe find: the playlist window's search over a document of the items on the command
// line, through the window's own controller on a view without widgets: find next (or previous)
// from the given visible rows and selection, then the row found, whether the search wrapped and
// the count label the search field shows for the text.
#include "ProbeCommands.h"
#include "ProbeWindowView.h"

#include "PlaylistDocument.h"
#include "PlaylistSearch.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowView.h"

#include <memory>
#include <utility>
#include <optional>
#include <vector>

namespace {

constexpr const char* kPrefix = "find";

// The window's widgets as values: a table of rows one unit high showing FIRST to LAST, the
// selection, the search field's text and the wrap overlay's showings.
class FindView : public ProbeWindowView {
 public:
  QPointF origin;
  double visibleRows = 1;
  QString text;
  int overlayShowings = 0;

  QRectF rectOfRow(int64_t row) const override { return QRectF(0, double(row), 1, 1); }
  QRectF visibleRect() const override { return QRectF(origin, QSizeF(1, visibleRows)); }
  int64_t firstVisibleRow() const override { return int64_t(origin.y()); }
  void scrollToOrigin(const QPointF& to, bool, std::function<void()> completion) override {
    origin = to;
    if (completion) completion();
  }
  QString searchFieldText() const override { return text; }
  void setSearchFieldText(const QString& value) override { text = value; }
  void showReturnToBeginningEndingView() override { ++overlayShowings; }
};

// A row number: digits only.
std::optional<std::size_t> rowNamed(const QString& text) {
  bool ok = false;
  const qulonglong row = text.toULongLong(&ok);
  if (!ok || text.isEmpty() || !text.front().isDigit()) return std::nullopt;
  return std::size_t(row);
}

// "FIRST:LAST" with FIRST at most LAST.
std::optional<std::pair<std::size_t, std::size_t>> rowsNamed(const QString& text) {
  const QStringList rows = text.split(u':');
  if (rows.size() != 2) return std::nullopt;
  const std::optional<std::size_t> first = rowNamed(rows[0]);
  const std::optional<std::size_t> last = rowNamed(rows[1]);
  if (!first || !last) return std::nullopt;
  if (*last < *first) return std::nullopt;
  return std::pair(*first, *last);
}

}  // namespace

int runFindCommand(const QStringList& arguments, FILE* out, FILE* err) {
  if (arguments.isEmpty()) return refuseArguments(err, kPrefix, "give the text to find");
  // The first argument is always the text, even one that starts with "--".
  const QString text = arguments[0];
  std::optional<std::pair<std::size_t, std::size_t>> visible;
  std::optional<std::size_t> selected;
  bool previous = false;
  std::vector<ItemArgument> itemArguments;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == "--visible") {
      if (i + 1 >= arguments.size()) return refuseArguments(err, kPrefix, "--visible needs FIRST:LAST");
      visible = rowsNamed(arguments[++i]);
      if (!visible) return refuseArguments(err, kPrefix, QStringLiteral("bad visible rows '%1'").arg(arguments[i]));
    } else if (argument == "--selected") {
      if (i + 1 >= arguments.size()) return refuseArguments(err, kPrefix, "--selected needs a row");
      selected = rowNamed(arguments[++i]);
      if (!selected) return refuseArguments(err, kPrefix, QStringLiteral("bad row '%1'").arg(arguments[i]));
    } else if (argument == "--previous") {
      previous = true;
    } else if (argument.startsWith("--")) {
      return refuseArguments(err, kPrefix, QStringLiteral("unknown option '%1'").arg(argument));
    } else {
      QString problem;
      const std::optional<ItemArgument> item = parseItemArgument(argument, &problem);
      if (!item) return refuseArguments(err, kPrefix, problem);
      itemArguments.push_back(*item);
    }
  }
  const std::size_t count = itemArguments.size();
  if (visible && visible->second >= count) {
    return refuseArguments(err, kPrefix, QStringLiteral("visible rows beyond the %1 items").arg(count));
  }
  if (selected && *selected >= count) {
    return refuseArguments(err, kPrefix, QStringLiteral("selected row beyond the %1 items").arg(count));
  }

  auto document = std::make_unique<PlaylistDocument>();
  PlaylistDocument::Items items;
  for (const ItemArgument& argument : itemArguments) items.push_back(makePlaylistItem(argument, kPrefix, err));
  if (!items.empty()) document->addClips(items);

  auto view = std::make_shared<FindView>();
  // All rows visible from the first unless told.
  const std::pair<std::size_t, std::size_t> rows = visible.value_or(std::pair(std::size_t(0), count ? count - 1 : 0));
  view->origin = QPointF(0, double(rows.first));
  view->visibleRows = double(rows.second - rows.first + 1);
  view->text = text;
  if (selected) view->selection = IndexSet{*selected};
  {
    PlaylistWindowController window(*document);
    window.setView(view);
    previous ? window.findPreviousClip() : window.findNextClip();
  }

  const auto nameAt = [&document](std::size_t row) { return document->playlistItemAtIndex(row)->displayName(); };
  const QString countLine = PlaylistSearch::matchCountText(PlaylistSearch::countMatches(count, nameAt, text));
  if (view->selection.empty()) {
    std::fprintf(out, "match none\n");
  } else {
    std::fprintf(out, "match %zu\n", *view->selection.begin());
  }
  std::fprintf(out, "wrapped %s\n", view->overlayShowings > 0 ? "yes" : "no");
  std::fprintf(out, "%s\n", countLine.toUtf8().constData());
  return 0;
}
