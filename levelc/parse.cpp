// parse.cpp - reading a level description.
//
// One statement per line, words separated by blanks, '#' to the end of the
// line is a comment. A statement is a keyword, its numbers, then name=value
// options. Every problem is reported with its line, and parsing goes on with
// the next line so that one run shows several mistakes.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "levelc/levelc_internal.h"
#include "content/texture_gen.h"

namespace levelc {

// Formats the message as "file:line: text" so that an editor or terminal can jump to the line; the
// file name comes from the Diagnostics object.
void Diagnostics::error(int line, const std::string &text)
{
    // At most 50 messages are kept, counting both overloads together, and any later ones are
    // silently dropped. A file full of mistakes therefore still gives a report of bounded size.
    if (messages.size() < 50)
        messages.push_back(filename + ":" + std::to_string(line) + ": " + text);
}

// For problems that belong to the whole file rather than one line; it shares the same 50-message
// cap.
void Diagnostics::error(const std::string &text)
{
    if (messages.size() < 50)
        messages.push_back(filename + ": " + text);
}

namespace {

// One name=value word split at its first '=', so "a=b=c" has key "a" and value "b=c". Both views
// point into the source text, which must outlive the Statement.
struct Option {
    std::string_view key, value;
};

// A line already split into words: the keyword, its plain words in order, then its options in
// order. The parser never sees a line that mixes these up, because parse_level rejects such lines
// first.
struct Statement {
    int line;
    std::string_view keyword;
    std::vector<std::string_view> args;
    std::vector<Option> options;
};

// Makes user text fit to echo in a message. It keeps at most 40 bytes, turns every byte outside
// printable ASCII into '?', and adds "..." when it cut the text short.
std::string quoted(std::string_view s)
{
    std::string out = "'";
    for (char c : s.substr(0, 40))
        out += (c >= 32 && c < 127) ? c : '?';
    if (s.size() > 40)
        out += "...";
    return out + "'";
}

// std::from_chars does not accept a leading '+', so one '+' is stripped first. The whole word must
// be used up, so "12x", an empty word or a value that overflows int all return false.
bool parse_int(std::string_view s, int &out)
{
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// As parse_int, but for doubles, and it also rejects the "inf" and "nan" spellings that from_chars
// accepts. Every number that gets through is therefore finite.
bool parse_number(std::string_view s, double &out)
{
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

// A comma-separated list of every catalogue texture name, in catalogue order, shown when a texture
// name is unknown.
std::string texture_list()
{
    std::string list;
    for (int i = 0; i < texture_catalogue_count(); ++i) {
        if (i)
            list += ", ";
        list += texture_catalogue_name(i);
    }
    return list;
}

// Direction words: +x, -x, +y, -y (quarter turn from +y for `facing`).
bool parse_direction(std::string_view s, int &axis, int &sign)
{
    // Only the four two-character words pass. The result is axis 0 for x or 1 for y, and sign +1
    // or -1.
    if (s.size() != 2 || (s[0] != '+' && s[0] != '-') || (s[1] != 'x' && s[1] != 'y'))
        return false;
    axis = s[1] == 'x' ? 0 : 1;
    sign = s[0] == '+' ? 1 : -1;
    return true;
}

// Turns statements into LevelDesc entries one at a time. State carries from one statement to the
// next: `defaults` changes defaults_, and only `empty` statements after it pick up the change. A
// statement with any error adds nothing to desc_.
class Parser {
  public:
    // The starting defaults for the floor, ceiling and wall of empty boxes. -1 for the base means
    // no base band unless one is named.
    Parser(LevelDesc &desc, Diagnostics &diag) : desc_(desc), diag_(diag)
    {
        defaults_[SURF_FLOOR] = texture_catalogue_find("tiles");
        defaults_[SURF_CEILING] = texture_catalogue_find("plaster");
        defaults_[SURF_WALL] = texture_catalogue_find("brick");
        defaults_[SURF_BASE] = -1;
    }

    // st_ must be set before any helper runs, because error() takes its line number from it. The
    // helpers are only valid while statement() is running.
    void statement(const Statement &st)
    {
        st_ = &st;
        if (st.keyword == "title")
            return; // handled with the raw line
        if (st.keyword == "ambient")
            return ambient();
        if (st.keyword == "defaults")
            return defaults();
        if (st.keyword == "empty")
            return box(OP_EMPTY);
        if (st.keyword == "solid")
            return box(OP_SOLID);
        if (st.keyword == "stairs")
            return stairs();
        if (st.keyword == "light")
            return light();
        if (st.keyword == "start")
            return start();
        error("unknown statement " + quoted(st.keyword) +
              " (expected empty, solid, stairs, light, start, ambient, defaults or title)");
    }

  private:
    LevelDesc &desc_;
    Diagnostics &diag_;
    const Statement *st_ = nullptr;
    // One texture index per surface, copied into each `empty` op when it is built. Changing
    // defaults_ later does not touch ops that already exist.
    int defaults_[SURF_COUNT];

    void error(const std::string &text) { diag_.error(st_->line, text); }

    // Positional arguments must match the count exactly. Later code indexes st_->args without
    // checking, which depends on this test passing first.
    bool count_args(size_t want, const char *form)
    {
        if (st_->args.size() != want) {
            error(std::string(st_->keyword) + " takes " + std::to_string(want) + " numbers (" + form + "), got " +
                  std::to_string(st_->args.size()));
            return false;
        }
        return true;
    }

    // An integer within -COORD_LIMIT..COORD_LIMIT. The range message can print s without quoted()
    // because it has already parsed as digits.
    bool coordinate(std::string_view s, const char *what, int &out)
    {
        if (!parse_int(s, out)) {
            error(std::string(what) + " " + quoted(s) + " is not a whole number");
            return false;
        }
        if (out < -COORD_LIMIT || out > COORD_LIMIT) {
            error(std::string(what) + " " + std::string(s) + " is out of range (-" + std::to_string(COORD_LIMIT) +
                  " to " + std::to_string(COORD_LIMIT) + ")");
            return false;
        }
        return true;
    }

    // A catalogue lookup by name. It returns a negative index for an unknown name, and that case
    // is reported with the full list of names.
    bool texture(const Option &o, int &out)
    {
        int t = texture_catalogue_find(o.value);
        if (t < 0) {
            error("unknown texture " + quoted(o.value) + " (known: " + texture_list() + ")");
            return false;
        }
        out = t;
        return true;
    }

    // Needs at least six args, so count_args must come first. Corners may be given in either order
    // along each axis: x0=10 x1=0 gives lo 0 and hi 10. A box that is flat along any axis is
    // rejected, and so is the first bad coordinate.
    bool read_box(Box &b)
    {
        static const char *names[6] = {"x0", "y0", "z0", "x1", "y1", "z1"};
        int v[6];
        for (int i = 0; i < 6; ++i)
            if (!coordinate(st_->args[size_t(i)], names[i], v[i]))
                return false;
        for (int a = 0; a < 3; ++a) {
            b.lo[a] = std::min(v[a], v[a + 3]);
            b.hi[a] = std::max(v[a], v[a + 3]);
            if (b.lo[a] == b.hi[a]) {
                error(std::string("the box has no thickness along ") + "xyz"[a] + " (" + names[a] + " equals " +
                      names[a + 3] + ")");
                return false;
            }
        }
        return true;
    }

    // A single integer from 0 to 255. A later `ambient` statement overrides an earlier one.
    void ambient()
    {
        if (!count_args(1, "a light level 0-255") || !no_options())
            return;
        int v;
        if (!parse_int(st_->args[0], v) || v < 0 || v > 255)
            return error("ambient light " + quoted(st_->args[0]) + " must be a whole number from 0 to 255");
        desc_.ambient = v;
    }

    // Only the first option's name is reported, even when a statement has several.
    bool no_options()
    {
        if (!st_->options.empty()) {
            error(std::string(st_->keyword) + " takes no options, got " + quoted(st_->options[0].key));
            return false;
        }
        return true;
    }

    void unknown_option(const Option &o, const char *known)
    {
        error("unknown option " + quoted(o.key) + " for " + std::string(st_->keyword) + " (known: " + known + ")");
    }

    // Options are applied in order. If a later option is bad, the earlier ones in the same
    // statement have already changed defaults_.
    void defaults()
    {
        if (!st_->args.empty())
            return error("defaults takes only options (floor=, ceiling=, wall=, base=)");
        for (const Option &o : st_->options) {
            int t;
            int surface = o.key == "floor" ? SURF_FLOOR
                          : o.key == "ceiling" ? SURF_CEILING
                          : o.key == "wall" ? SURF_WALL
                          : o.key == "base" ? SURF_BASE
                                            : -1;
            if (surface < 0)
                return unknown_option(o, "floor, ceiling, wall, base");
            if (!texture(o, t))
                return;
            defaults_[surface] = t;
        }
    }

    // Every error path returns before push_back, so a box with any error adds no op.
    void box(OpKind kind)
    {
        if (!count_args(6, "x0 y0 z0 x1 y1 z1"))
            return;
        Op op{};
        op.kind = kind;
        op.line = st_->line;
        if (!read_box(op.box))
            return;
        // Empty boxes start from the current defaults. Options then override them left to right,
        // so with "all=a floor=b" the floor ends up as b.
        if (kind == OP_EMPTY) {
            for (int s = 0; s < SURF_COUNT; ++s)
                op.texture[s] = defaults_[s];
            bool base_given = false;
            for (const Option &o : st_->options) {
                int t;
                // For a box from z 0 to z 64, baseheight must be 1 to 63. The band must leave some
                // wall above it.
                if (o.key == "baseheight") {
                    if (!parse_int(o.value, op.base_height) || op.base_height <= 0 ||
                        op.base_height >= op.box.hi[2] - op.box.lo[2])
                        return error("baseheight " + quoted(o.value) +
                                     " must be a whole number above 0 and below the box's height");
                    continue;
                }
                int surface = o.key == "floor" ? SURF_FLOOR
                              : o.key == "ceiling" ? SURF_CEILING
                              : o.key == "wall" ? SURF_WALL
                              : o.key == "base" ? SURF_BASE
                              : o.key == "all" ? SURF_COUNT
                                               : -1;
                if (surface < 0)
                    return unknown_option(o, "floor, ceiling, wall, base, baseheight, all");
                if (!texture(o, t))
                    return;
                // "all" sets floor, ceiling and wall but never the base, so a base band is always
                // asked for on purpose.
                if (surface == SURF_COUNT) {
                    op.texture[SURF_FLOOR] = op.texture[SURF_CEILING] = op.texture[SURF_WALL] = t;
                } else {
                    op.texture[surface] = t;
                    base_given |= surface == SURF_BASE;
                }
            }
            // A base texture and a base height must come as a pair. When the base was named on
            // this line but no height was given, that is an error. When the base came only from
            // `defaults`, it is quietly dropped instead.
            if (op.base_height > 0 && op.texture[SURF_BASE] < 0)
                return error("baseheight needs a base texture (base=NAME)");
            if (op.texture[SURF_BASE] >= 0 && op.base_height == 0) {
                if (base_given)
                    return error("a base texture needs baseheight=N (the band's height)");
                op.texture[SURF_BASE] = -1; // a default base applies only with a height
            }
        } else {
            if (!solid_textures(op, "top, bottom, side, all"))
                return;
        }
        desc_.ops.push_back(op);
    }

    // Solid ops default to "stone" on three surfaces and never have a base band. top, bottom and
    // side fill the floor, ceiling and wall slots. The keys extra1 and extra2 are skipped here
    // because the caller reads them itself; stairs uses this for up= and steps=.
    bool solid_textures(Op &op, const char *known, std::string_view extra1 = {}, std::string_view extra2 = {})
    {
        int t0 = texture_catalogue_find("stone");
        op.texture[SURF_FLOOR] = op.texture[SURF_CEILING] = op.texture[SURF_WALL] = t0;
        op.texture[SURF_BASE] = -1;
        for (const Option &o : st_->options) {
            if (!extra1.empty() && (o.key == extra1 || o.key == extra2))
                continue;
            int surface = o.key == "top" ? SURF_FLOOR
                          : o.key == "bottom" ? SURF_CEILING
                          : o.key == "side" ? SURF_WALL
                          : o.key == "all" ? SURF_COUNT
                                           : -1;
            if (surface < 0) {
                unknown_option(o, known);
                return false;
            }
            int t;
            if (!texture(o, t))
                return false;
            if (surface == SURF_COUNT)
                op.texture[SURF_FLOOR] = op.texture[SURF_CEILING] = op.texture[SURF_WALL] = t;
            else
                op.texture[surface] = t;
        }
        return true;
    }

    // A staircase becomes one solid op per step. All steps share the same bottom and textures, and
    // their tops rise in turn.
    void stairs()
    {
        if (!count_args(6, "x0 y0 z0 x1 y1 z1"))
            return;
        Op proto{};
        proto.kind = OP_SOLID;
        proto.line = st_->line;
        Box b;
        if (!read_box(b))
            return;
        int axis = -1, sign = 0, steps = 0;
        // Unknown keys are let through in this loop. solid_textures reports them afterwards,
        // together with texture errors.
        for (const Option &o : st_->options) {
            if (o.key == "up") {
                if (!parse_direction(o.value, axis, sign))
                    return error("up=" + std::string(o.value) + ": the direction must be +x, -x, +y or -y");
            } else if (o.key == "steps") {
                if (!parse_int(o.value, steps) || steps < 1 || steps > 1000)
                    return error("steps=" + std::string(o.value) + " must be a whole number from 1 to 1000");
            }
        }
        if (axis < 0)
            return error("stairs need a direction in which they rise: up=+x, -x, +y or -y");
        if (!solid_textures(proto, "up, steps, top, bottom, side, all", "up", "steps"))
            return;
        int height = b.hi[2] - b.lo[2];
        int length = b.hi[axis] - b.lo[axis];
        // With no steps= given, each step is about 16 units high: a height of 40 gives (40+15)/16
        // = 3 steps.
        if (steps == 0)
            steps = (height + 15) / 16;
        // Each step needs at least one unit of length along the rising axis.
        if (steps > length)
            return error("the stairs are " + std::to_string(length) + " units long, too short for " +
                         std::to_string(steps) + " steps");
        // The highest single rise, rounded up. A height of 40 over 3 steps gives 14, and that must
        // not exceed MAX_STEP.
        int rise = (height + steps - 1) / steps;
        if (rise > MAX_STEP)
            return error("steps of " + std::to_string(rise) + " units are too high to walk up (at most " +
                         std::to_string(MAX_STEP) + "); use more steps");
        for (int i = 0; i < steps; ++i) {
            Op op = proto;
            op.box = b;
            // Step edges come from floor division computed in long long, which spreads the
            // remainder over the steps. For length 10 and 3 steps, the edges are 0, 3, 6 and 10.
            // The tops for a height of 40 are 13, 26 and 40, so the last step always reaches the
            // box's top.
            int a0 = int(static_cast<long long>(i) * length / steps),
                a1 = int(static_cast<long long>(i + 1) * length / steps);
            // Step i is the i-th from the low end; its top is the (i+1)-th rise.
            if (sign > 0) {
                op.box.lo[axis] = b.lo[axis] + a0;
                op.box.hi[axis] = b.lo[axis] + a1;
            } else {
                op.box.lo[axis] = b.hi[axis] - a1;
                op.box.hi[axis] = b.hi[axis] - a0;
            }
            op.box.hi[2] = b.lo[2] + int(static_cast<long long>(i + 1) * height / steps);
            desc_.ops.push_back(op);
        }
    }

    // Positions are real numbers, not whole ones, so they are read with parse_number and checked
    // against COORD_LIMIT by absolute value.
    void light()
    {
        if (!count_args(5, "x y z brightness radius") || !no_options())
            return;
        Light l{};
        l.line = st_->line;
        static const char *names[5] = {"x", "y", "z", "brightness", "radius"};
        double v[5];
        for (int i = 0; i < 5; ++i)
            if (!parse_number(st_->args[size_t(i)], v[i]))
                return error(std::string("light ") + names[i] + " " + quoted(st_->args[size_t(i)]) + " is not a number");
        for (int i = 0; i < 3; ++i)
            if (std::fabs(v[i]) > COORD_LIMIT)
                return error(std::string("light ") + names[i] + " is out of range");
        if (v[3] <= 0 || v[3] > 1000)
            return error("light brightness must be above 0 and at most 1000");
        if (v[4] < 1 || v[4] > 8192)
            return error("light radius must be from 1 to 8192");
        for (int i = 0; i < 3; ++i)
            l.pos[i] = v[i];
        l.brightness = v[3];
        l.radius = v[4];
        // The count is checked only after the numbers are valid, so the 4097th valid light is the
        // one that gets this error.
        if (desc_.lights.size() >= 4096)
            return error("too many lights (at most 4096)");
        desc_.lights.push_back(l);
    }

    // Only one start is allowed. The second one names the line of the first. Nothing is stored
    // until every check has passed.
    void start()
    {
        if (!count_args(3, "x y z of the floor point to stand on"))
            return;
        if (desc_.has_start)
            return error("a second start (the first is on line " + std::to_string(desc_.start_line) + ")");
        int v[3];
        static const char *names[3] = {"x", "y", "z"};
        for (int i = 0; i < 3; ++i)
            if (!coordinate(st_->args[size_t(i)], names[i], v[i]))
                return;
        int facing = 0;
        for (const Option &o : st_->options) {
            if (o.key != "facing")
                return unknown_option(o, "facing");
            int axis, sign;
            if (!parse_direction(o.value, axis, sign))
                return error("facing=" + std::string(o.value) + ": the direction must be +x, -x, +y or -y");
            // Facing is a quarter-turn count: +y is 0, +x is 1, -y is 2 and -x is 3. It defaults
            // to +y, and when facing= appears more than once, the last one wins.
            facing = axis == 1 ? (sign > 0 ? 0 : 2) : (sign > 0 ? 1 : 3);
        }
        desc_.has_start = true;
        desc_.start_line = st_->line;
        std::copy(v, v + 3, desc_.start);
        desc_.facing = facing;
    }
};

// Newline is not a blank because lines are already split on it. '\r' is a blank so that CRLF files
// read the same as LF ones.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// ASCII letters only, with no digits or underscores. So "x0 = 5" is not caught as a spaced option.
bool is_name(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

// An option written with blanks around its '=' ("floor = wood", "floor= wood",
// "floor =wood"): the index of its name word, with the name and value, or -1.
int spaced_option(const std::vector<std::string_view> &words, std::string_view &name, std::string_view &value)
{
    // Scans words from left to right, and the first form that matches wins. Words with two '=' are
    // skipped. The value word must itself have no '='. For "empty 0 0 0 1 1 1 floor = wood", the
    // "=" at word 7 gives name "floor" and the return value 6.
    for (size_t w = 0; w < words.size(); ++w) {
        std::string_view word = words[w];
        size_t eq = word.find('=');
        if (eq == std::string_view::npos || word.find('=', eq + 1) != std::string_view::npos)
            continue;
        const bool has_next = w + 1 < words.size() && words[w + 1].find('=') == std::string_view::npos;
        const bool has_previous = w > 0 && is_name(words[w - 1]);
        if (word == "=" && has_previous && has_next) {
            name = words[w - 1];
            value = words[w + 1];
            return int(w - 1);
        }
        if (eq + 1 == word.size() && is_name(word.substr(0, eq)) && has_next) {
            name = word.substr(0, eq);
            value = words[w + 1];
            return int(w);
        }
        if (eq == 0 && word.size() > 1 && has_previous) {
            name = words[w - 1];
            value = word.substr(1);
            return int(w - 1);
        }
    }
    return -1;
}

} // namespace

// A line that fails to split cleanly is reported and skipped as a whole. Only well-formed
// statements reach the Parser, so each line adds either a complete entry or nothing.
void parse_level(std::string_view source, LevelDesc &desc, Diagnostics &diag)
{
    Parser parser(desc, diag);
    int line_number = 0;
    size_t pos = 0;
    // The test uses <= so that a last line with no newline is still read. When the text ends in
    // '\n', one empty segment follows; it has no words and is skipped.
    while (pos <= source.size()) {
        size_t end = source.find('\n', pos);
        if (end == std::string_view::npos)
            end = source.size();
        std::string_view line = source.substr(pos, end - pos);
        pos = end + 1;
        ++line_number;
        if (line.find('\0') != std::string_view::npos) {
            diag.error(line_number, "the line holds a NUL byte; a level description is plain text");
            continue;
        }
        // Everything after '#' is dropped before the line is split. This includes title lines, so
        // a title cannot contain '#'.
        size_t hash = line.find('#');
        if (hash != std::string_view::npos)
            line = line.substr(0, hash);

        Statement st;
        st.line = line_number;
        std::vector<std::string_view> words;
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && is_blank(line[i]))
                ++i;
            size_t start = i;
            while (i < line.size() && !is_blank(line[i]))
                ++i;
            if (i > start)
                words.push_back(line.substr(start, i - start));
        }
        if (words.empty())
            continue;
        // A UTF-8 byte-order mark that an editor put before the first line.
        if (line_number == 1 && words[0].starts_with("\xEF\xBB\xBF")) {
            words[0].remove_prefix(3);
            if (words[0].empty())
                words.erase(words.begin());
            if (words.empty())
                continue;
        }
        st.keyword = words[0];
        // The title is taken from the raw line so that its inner blanks are kept. The first
        // "title" in the line is the keyword, since only blanks or a byte-order mark can come
        // before it. A later title replaces an earlier one.
        if (st.keyword == "title") {
            size_t at = line.find("title") + 5;
            std::string_view text = line.substr(at);
            while (!text.empty() && is_blank(text.front()))
                text.remove_prefix(1);
            while (!text.empty() && is_blank(text.back()))
                text.remove_suffix(1);
            bool bad = false;
            // The cast to unsigned char lets bytes of 128 and above through, while control bytes
            // below 32 and double quotes are rejected.
            for (char c : text)
                bad |= c == '"' || static_cast<unsigned char>(c) < 32;
            if (bad) {
                diag.error(line_number, "the title may not contain double quotes or control characters");
                continue;
            }
            if (text.size() > 200) {
                diag.error(line_number, "the title is longer than 200 characters");
                continue;
            }
            desc.title = std::string(text);
            continue;
        }
        std::string_view name, value;
        // A spaced option makes the whole line fail. An index of 0 means the line itself begins
        // with the option, so it has no keyword.
        if (int at = spaced_option(words, name, value); at >= 0) {
            const std::string written = std::string(name) + "=" + std::string(value);
            if (at == 0)
                diag.error(line_number, quoted(std::string(name) + " = " + std::string(value)) +
                                            " is not a statement: an option is written " + written +
                                            ", with no blanks, after the numbers of the statement it belongs to"
                                            " (as in: empty x0 y0 z0 x1 y1 z1 " + written + ")");
            else
                diag.error(line_number, "option " + quoted(std::string(name) + " = " + std::string(value)) +
                                            " has blanks around '=': write " + written);
            continue;
        }
        bool bad = false;
        // Plain words are numbers and must all come before any name=value word. An option must
        // have text on both sides of its first '='.
        for (size_t w = 1; w < words.size(); ++w) {
            size_t eq = words[w].find('=');
            if (eq == std::string_view::npos) {
                if (!st.options.empty()) {
                    diag.error(line_number, "number " + quoted(words[w]) + " after the options; numbers come first");
                    bad = true;
                    break;
                }
                st.args.push_back(words[w]);
            } else {
                if (eq == 0 || eq + 1 == words[w].size()) {
                    diag.error(line_number, "option " + quoted(words[w]) + " must be written name=value");
                    bad = true;
                    break;
                }
                st.options.push_back({words[w].substr(0, eq), words[w].substr(eq + 1)});
            }
        }
        if (!bad)
            parser.statement(st);
    }
}

// Turns the whole level about the z axis so that the start's facing becomes +y, and records the
// turn in desc.turned. It must run after parsing and only once: it resets facing to 0, so a second
// call does nothing.
void rotate_level(LevelDesc &desc)
{
    // A quarter turn q maps the facing direction onto +y: facing +x (q = 1)
    // turns by +90 degrees, (x, y) -> (-y, x).
    int q = desc.facing & 3;
    auto turn = [q](double &x, double &y) {
        for (int i = 0; i < q; ++i) {
            double nx = -y, ny = x;
            x = nx;
            y = ny;
        }
    };
    auto turn_int = [q](int &x, int &y) {
        for (int i = 0; i < q; ++i) {
            int nx = -y, ny = x;
            x = nx;
            y = ny;
        }
    };
    // Both corners of each box are turned, then sorted again, because a turn can swap which corner
    // is low. With q=1, x 0..10 and y 0..20 become x -20..0 and y 0..10. Heights are left as they
    // are.
    for (Op &op : desc.ops) {
        int ax = op.box.lo[0], ay = op.box.lo[1], bx = op.box.hi[0], by = op.box.hi[1];
        turn_int(ax, ay);
        turn_int(bx, by);
        op.box.lo[0] = std::min(ax, bx);
        op.box.hi[0] = std::max(ax, bx);
        op.box.lo[1] = std::min(ay, by);
        op.box.hi[1] = std::max(ay, by);
    }
    for (Light &l : desc.lights)
        turn(l.pos[0], l.pos[1]);
    turn_int(desc.start[0], desc.start[1]);
    desc.turned = q;
    desc.facing = 0;
}

} // namespace levelc
