// The input engine: one request at a time (a point, a distance, a keyword,
// a pick, a selection, a message-box button), answered from the arguments
// of the running host command or from the input source.
#pragma once

#include "kanhost/host.h"

#include <deque>
#include <string>
#include <vector>

namespace kanhost {

enum class Want { Point, Corner, Dist, Angle, Real, Int, String, Kword, EntSel, Select, Button };

struct Request {
    Want want = Want::Point;
    const double* base = nullptr;
    std::wstring prompt;
    int bits = 0;
    std::wstring keywords;
    bool allow_blanks = false;
    bool single = false;      // Select: one selection step
    unsigned box_type = 0;    // Button
    std::wstring box_text, box_caption;
};

struct Reply {
    int rc = RTERROR;
    double pt[3] = {0, 0, 0};
    double value = 0;
    std::wstring text;        // keyword (global name) or string
    AcDbObjectId ent;         // EntSel
    std::vector<AcDbObjectId> ids;  // Select
    int button = 0;
    std::wstring leftover;  // after a blank ended a text: the next answer
};

// Runs a request; takes and clears the pending acedInitGet settings.
Reply ask(Request req);

// The answers of a host command run by acedCommand/acedCmd: taken before
// the user's; when they run out, the command gets Enter (or, with
// user_after, goes on with the user).
struct ArgFrame {
    std::deque<InputAnswer> args;
    bool user_after = false;
};
void push_args(ArgFrame frame);
ArgFrame* current_frame();
void pop_args();
bool args_active();
bool args_left();
// An answer for a command's prompt from its own arguments only (no user).
bool take_arg(InputAnswer& out);

// A line that stands for Escape ("<esc>", "^C": Ctrl-C at a terminal).
bool is_escape_text(const std::wstring& t);
int ask_message_box(bool owned, const std::wstring& text, const std::wstring& caption, unsigned type,
                    bool alert);

// Parsing of typed texts.
bool parse_point_text(const std::wstring& text, const double* base, double out[3]);
bool parse_number_text(const std::wstring& text, double& out);

} // namespace kanhost
