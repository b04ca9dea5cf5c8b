// The progress row of menumill: the full path of the file in work, each
// path overwriting the one before on the same screen row, and the lines
// that break into that row (messages). On a terminal the row is repainted
// at most every 50 ms; elsewhere no escape sequence is written and only the
// final path is written, as a line of its own.

#ifndef MENUBUILDER_PATH_PROGRESS_H_
#define MENUBUILDER_PATH_PROGRESS_H_

#include <string>
#include <string_view>

#include "common/console.h"

namespace gophertab {

class ToolContext;

// Where the work on a directory reports: the file in work, and lines.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void Show(std::string_view path) = 0;
  virtual void WriteMessageLine(std::string_view text) = 0;
};

class PathProgress : public ProgressSink {
 public:
  // context must outlive the object.
  explicit PathProgress(ToolContext* context) : context_(context) {}

  // Takes path as the file in work. On a terminal, when a repaint is due,
  // writes it, clears the rest of the row and puts the cursor back to
  // column 1, with no line end.
  void Show(std::string_view path) override;

  // Writes text as a line of its own. On a terminal it takes the progress
  // row (the rest of the row is cleared), and the progress goes on below.
  void WriteMessageLine(std::string_view text) override;

  // Paints the final state: the last path shown, unless it is on the row
  // already; without a terminal the path alone. No line end is written: the
  // caller's next line end leaves the path standing on its line. Nothing
  // when no path was shown.
  void Finish();

 private:
  void Paint();

  ToolContext* context_;
  RepaintThrottle throttle_;
  std::string last_path_;
  bool painted_ = true;  // last_path_ stands on the progress row.
};

}  // namespace gophertab

#endif  // MENUBUILDER_PATH_PROGRESS_H_
