#pragma once

#include "Import.h"

namespace quibbet::importing {

class PtySession;

struct RecordResult {
    ImportResult animation;
    // Whether the program changed the screen at all: a session that showed
    // nothing has nothing to keep.
    bool changed = false;
    // Whether the animation reached the editor's capacity and the session was
    // stopped there; `animation` holds the frames before it.
    bool full = false;
};

// Records the session as import plays a recording, each screen a frame
// lasting until the screen changed, until the program ends, the session is
// stopped, or the animation fills the editor. While the program writes faster
// than it is read, screens closer than a few milliseconds are joined, so that
// a flood costs no more than the terminal's own work.
RecordResult recordSession(PtySession& session, const ImportOptions& options);

}  // namespace quibbet::importing
