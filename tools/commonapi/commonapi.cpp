// commonapi: tells operators what Public.CommonAPI.Linux sees. Every answer comes
// from the library's own calls; the tool only reads its arguments and its input
// and prints what the library returns.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/filesystem/exception.hpp>

#include "arguments.h"
#include "coding_conv.h"
#include "escape.h"
#include "input.h"
#include "json.h"
#include "lint.h"
#include "public_common.h"

namespace commonapi {
namespace {

// The exit statuses travel one way: a handler returns one, run_command turns exceptions into 2 or
// 3, dispatch hands the result to main, and main may still replace it with 3 when standard output
// has failed. Handlers therefore return a status or throw, and do not end the process themselves.
// The help texts spell these numbers out as plain text, so a change here has to be made there too.
constexpr int kExitOk = 0;
// Status 1 is shared by this and the next constant: the command that was run tells which is meant,
// a default from ini get or findings from ini lint.
constexpr int kExitDefaultOnly = 1;
constexpr int kExitFindings = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 3;

// The work failed (not the command line): a file, a directory, the output.
class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

using Handler = int (*)(const Arguments&);

// The table fills this struct by position, so the order of the members is part of its use:
// inserting or moving one shifts the values of every entry in commands().
struct Command {
    // Either one word (mkdirs) or a group and a word joined by one space. group_of cuts at the
    // first space and find_command compares against the two arguments joined in the same way.
    std::string name;      // the words that select it, e.g. "ini get"
    // Stands in for the second word only: the group word is still needed in front of it.
    std::string alias;     // a second name, or empty
    std::string synopsis;  // what follows the name
    std::string summary;   // one line for the list of commands
    std::string help;      // what it prints and which call of the library answers
    // Two lists: first the switches that handlers ask for with has(), then the options that carry
    // a text and are read with value().
    OptionNames options;
    // A plain function pointer, so a handler keeps no state of its own; it gets the arguments
    // after the command's name and returns the exit status.
    Handler run;
};

// Writes bytes to standard output; false once the stream has failed (a full
// disk, say), so that a streaming command stops at its first failed write rather
// than reading on through an endless input. main reports the failure.
bool write_out(std::string_view bytes) {
    // The byte count is passed explicitly, so NUL bytes in the text are written like others. The
    // error flag of a stream stays set, so a later write, even one of no bytes, still returns
    // false after an earlier one failed.
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
           std::ferror(stdout) == 0;
}

// The line end is tried only when the text went out. An empty text is a valid line: zero bytes
// written equal zero bytes asked for.
bool print_line(std::string_view text) { return write_out(text) && write_out("\n"); }

// Messages name files and echo arguments: their control bytes are escaped.
void complain(std::string_view command, const std::string& message) {
    // A string_view need not end in a NUL byte, hence the precision in %.*s, which printf takes as
    // an int.
    std::fprintf(stderr, "commonapi %.*s: %s\n", static_cast<int>(command.size()), command.data(),
                 escape_controls(message).c_str());
}

// Adds the quotes and nothing else. Control bytes in the text are escaped later, when complain or
// usage_error prints the whole message.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The shortest text that reads back as the same double.
std::string double_text(double value) {
    // The shortest form of a double needs about 24 characters at most (-2.2250738585072014e-308),
    // so 64 leave ample room and the error code of to_chars needs no test.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminator, so the end comes from result.ptr. 3.0 becomes "3" and 0.1
    // becomes "0.1".
    return std::string(text, result.ptr);
}

// --- ini get -----------------------------------------------------------------

struct ProfileQuery {
    std::string file;
    // An empty section name is passed to the readers as an empty string, which differs from the
    // null pointer that profile_loads passes.
    std::string section;
    std::string key;
};

// What the reader printed, and whether it came from the file (not the default).
struct Answer {
    std::string text;
    // False makes run_ini_get look further: whether the file loads at all then decides between
    // status 1 and status 3.
    bool found;
};

// With a null section the reader returns the length of the default when the
// file loads, and 0 when it does not.
bool profile_loads(const ProfileQuery& query) {
    // Two bytes hold the one-character default "x" and its terminator, so the returned length is
    // not affected by a cut: 1 means loaded, 0 means not.
    char probe[2] = {};
    return GetPrivateProfileString(nullptr, nullptr, "x", probe, sizeof probe,
                                   query.file.c_str()) == 1;
}

// The stored value, whole; nullopt when the reader finds none. Given a null
// default the reader leaves the buffer untouched when it finds nothing, while an
// empty value writes its terminator, so the first byte tells the two apart.
std::optional<std::string> stored_value(const ProfileQuery& query) {
    constexpr char kUntouched = '\x01';
    std::vector<char> buffer(1024);
    for (;;) {
        // The mark is set again on each pass, because the test below is only valid for a buffer
        // that this very call has or has not written to.
        std::fill(buffer.begin(), buffer.end(), kUntouched);
        const int length = GetPrivateProfileString(
            query.section.c_str(), query.key.c_str(), nullptr, buffer.data(),
            static_cast<int>(buffer.size()), query.file.c_str());
        // Both conditions are needed. A missing key gives length 0 with the mark still in place;
        // an empty value gives length 0 with '\0' in the first byte and falls through to the next
        // test, which returns an empty string.
        if (length == 0 && buffer[0] == kUntouched) return std::nullopt;
        // A length below the buffer size means that text and terminator both fitted. With 1024
        // bytes, a length of 1023 is complete, while 1024 leads to another pass.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        // The next size would be the length plus one, which no longer fits the int that the reader
        // takes.
        if (length == INT_MAX) throw Failure("the value is too long to show");
        // The reader's result is taken as the full length it needs: 2000 for a buffer of 1024
        // gives 2001 bytes, and the next pass then sees 2000 < 2001 and returns.
        buffer.resize(static_cast<std::size_t>(length) + 1);  // cut: ask again with room
    }
}

Answer ini_string(const ProfileQuery& query, const std::string& fallback) {
    // The stored text is looked up with a null default first, so a stored value that happens to
    // equal the fallback still counts as found.
    if (std::optional<std::string> value = stored_value(query)) return {*value, true};
    // One byte more than the fallback leaves room for the terminator. The vector starts out
    // zeroed, so building a string from it below ends within the buffer even if nothing is
    // written.
    std::vector<char> buffer(fallback.size() + 1);
    GetPrivateProfileString(query.section.c_str(), query.key.c_str(), fallback.c_str(),
                            buffer.data(), static_cast<int>(buffer.size()), query.file.c_str());
    // The text is taken from what the reader wrote, not from the fallback itself, so the tool
    // shows the library's own answer.
    return {buffer.data(), false};
}

// The typed readers give the default for anything they cannot use. Asked again
// with another default, a reader answers the same only when its answer came
// from the file.
Answer ini_int(const ProfileQuery& query, int fallback) {
    // The second default must differ from the first without overflowing, so INT_MAX steps down and
    // other numbers step up: 7 is paired with 8.
    const int other = fallback == INT_MAX ? fallback - 1 : fallback + 1;
    const int value = GetPrivateProfileInt(query.section.c_str(), query.key.c_str(), fallback,
                                           query.file.c_str());
    const int probe =
        GetPrivateProfileInt(query.section.c_str(), query.key.c_str(), other, query.file.c_str());
    // Traced with fallback 7: a stored 7 gives 7 and 7, so it was found although it equals the
    // default; a missing key gives 7 and 8, so it was not. The first call's value is printed in
    // both cases.
    return {std::to_string(value), value == probe};
}

Answer ini_bool(const ProfileQuery& query, int fallback) {
    // The reader's result is true only for the number 1, so two defaults tell the cases apart only
    // if exactly one of them is 1. A fallback of 5 yields false and is paired with 1, which yields
    // true; merely adding one would compare 5 with 6, both false, and report a missing key as
    // found.
    const int other = fallback == 1 ? 0 : 1;
    const bool value = ReadCfg_Bool(query.file, query.section, query.key, fallback);
    const bool probe = ReadCfg_Bool(query.file, query.section, query.key, other);
    return {value ? "true" : "false", value == probe};
}

Answer ini_double(const ProfileQuery& query, double fallback) {
    // Any two different numbers would do; 0.0 and 1.0 avoid arithmetic on the fallback, where
    // adding 1 to a very large double may leave it unchanged. Negative zero compares equal to 0.0
    // and so is paired with 1.0 as well.
    const double other = fallback == 0.0 ? 1.0 : 0.0;
    const double value = ReadCfg_Double(query.file, query.section, query.key, fallback);
    const double probe = ReadCfg_Double(query.file, query.section, query.key, other);
    // NaN is not equal to itself, so a NaN stored in the file would look like a default without
    // the second half of this test.
    const bool same = value == probe || (std::isnan(value) && std::isnan(probe));
    return {double_text(value), same};
}

int run_ini_get(const Arguments& args) {
    // The number of arguments is settled before positional() is indexed below; the other handlers
    // keep the same order.
    args.expect({"FILE", "SECTION", "KEY"});
    const ProfileQuery query{args.positional()[0], args.positional()[1], args.positional()[2]};
    const std::string type = args.value("--as").value_or("string");
    // Kept as an optional because the fallback is parsed by type only in the branch that needs it:
    // the same text can be fine for string and a usage error for int.
    const std::optional<std::string> fallback = args.value("--default");

    Answer answer;
    if (type == "string") {
        answer = ini_string(query, fallback.value_or(""));
    } else if (type == "int") {
        answer = ini_int(query, fallback ? parse_int(*fallback, "--default") : 0);
    } else if (type == "bool") {
        // The bool reader takes an int default, so --default is parsed as a number here: "1" is
        // accepted where "true" is not.
        answer = ini_bool(query, fallback ? parse_int(*fallback, "--default") : 0);
    } else if (type == "double") {
        answer = ini_double(query, fallback ? parse_double(*fallback, "--default") : 0.0);
    } else {
        throw UsageError("--as: " + quoted(type) + " is not one of string, int, bool, double");
    }
    // The answer is printed before the file is checked, so standard output carries the default
    // even when the status is 3; the explanation goes to standard error.
    print_line(answer.text);
    if (answer.found) return kExitOk;
    // Asked only after nothing was found, since an answer from the file already proves that it
    // loads. This separates a missing key (1) from a file that cannot be loaded (3).
    if (profile_loads(query)) return kExitDefaultOnly;
    complain("ini get", "cannot load the profile " + quoted(query.file) +
                            "; the default was printed");
    return kExitFailure;
}

// --- ini lint ----------------------------------------------------------------

// "-" is standard input, read whole; a read error is its one finding, as an
// unreadable file's is.
lint::Report lint_named(const std::string& file, const lint::Options& options) {
    if (file != "-") return lint::lint_file(file, options);
    // Only InputError becomes a finding. Other exceptions, such as exhausted memory, go on to
    // run_command and end the whole command with status 3.
    try {
        return lint::lint_bytes(Input(file).read_all(), options);
    } catch (const InputError& error) {
        lint::Report report;
        report.findings.push_back({0, lint::Kind::kUnreadable, error.what()});
        return report;
    }
}

std::string finding_text(const std::string& file, const lint::Finding& finding) {
    // Gives lines such as "a.ini:12: duplicate-key: ...". The file name is escaped here because it
    // comes straight from the command line and could otherwise break the one-line form.
    return escape_controls(file) + ":" + std::to_string(finding.line) + ": " +
           std::string(lint::kind_name(finding.kind)) + ": " + finding.message;
}

std::string finding_json(const std::string& file, const lint::Finding& finding) {
    // No quotes are written around the results of json_string, so it has to supply them along with
    // the escaping. The line number goes in bare, as a JSON number.
    return "{\"file\": " + json_string(file) + ", \"line\": " + std::to_string(finding.line) +
           ", \"kind\": " + json_string(lint::kind_name(finding.kind)) +
           ", \"message\": " + json_string(finding.message) + "}";
}

int run_ini_lint(const Arguments& args) {
    // Any number of files is allowed, so the check is made by hand for at least one instead of by
    // expect with a fixed list.
    if (args.positional().empty()) throw UsageError("missing FILE");
    const std::string format = args.value("--format").value_or("text");
    if (format != "text" && format != "json") {
        throw UsageError("--format: " + quoted(format) + " is not one of text, json");
    }
    // --quiet wins over --format: with both, a bare count is printed and no array. A bad format is
    // still refused, since it was checked above.
    const bool json = format == "json", quiet = args.has("--quiet");
    const lint::Options options{args.has("--all")};
    // Runs over all files, not per file, and has three uses: the number that --quiet prints, the
    // choice of separator in the JSON output, and the exit status.
    std::size_t count = 0;
    // JSON: one array with an object per line, written as the findings come.
    for (const std::string& file : args.positional()) {
        const lint::Report report = lint_named(file, options);
        if (quiet) {
            count += report.findings.size();
            continue;
        }
        for (const lint::Finding& finding : report.findings) {
            if (!json) {
                print_line(finding_text(file, finding));
            } else {
                // The separator goes in front of an object, because it isn't known yet whether
                // another will follow. Two findings, even from two files, give "[", object, ",",
                // object, and the closing "]" after the loop.
                write_out((count == 0 ? "[\n" : ",\n") + finding_json(file, finding));
            }
            ++count;
        }
    }
    if (quiet) {
        print_line(std::to_string(count));
    } else if (json) {
        // With no finding the opening bracket was never written, so both brackets are printed
        // here; otherwise only the line end and the closing one are due.
        print_line(count == 0 ? "[]" : "\n]");
    }
    return count == 0 ? kExitOk : kExitFindings;
}

// --- charset -----------------------------------------------------------------

// FILE, or "-" (standard input) when it is left out.
std::string input_name(const Arguments& args) {
    args.expect({"FILE"}, 1);
    // The list may be empty at this point, which is why it is tested before its first element is
    // read.
    return args.positional().empty() ? "-" : args.positional()[0];
}

const char* coding_name(int coding) {
    switch (coding) {
        case coding_conv_ns::CODING_GBK:
            return "GBK";
        case coding_conv_ns::CODING_UTF8:
            return "UTF-8";
        default:
            return "OTHER";
    }
}

// The sniffer counts in int: longer texts are sniffed by their first INT_MAX bytes.
int sniff(const std::string& text) {
    return coding_conv_ns::GetCoding(text.c_str(), coding_conv_ns::sniff_length(text.size()));
}

void strip_line_end(std::string& line) {
    // Removes one '\n' at most. A '\r' before it stays in the line and is sniffed or converted
    // with it, and a last line without a line end is left unchanged.
    if (!line.empty() && line.back() == '\n') line.pop_back();
}

int run_charset_sniff(const Arguments& args) {
    Input input(input_name(args));
    // This branch holds the entire input in memory and so needs an input that ends; the loop below
    // holds one line at a time and answers as lines arrive.
    if (args.has("--whole")) {
        print_line(coding_name(sniff(input.read_all())));
        return kExitOk;
    }
    std::string line;
    while (input.read_line(line)) {
        strip_line_end(line);
        // A failed write leaves the loop at once. The handler prints no message for it, since main
        // finds the error flag of the stream and reports it.
        if (!print_line(coding_name(sniff(line)))) return kExitFailure;
    }
    return kExitOk;
}

using Conversion = std::string (*)(const char*);

// The library converts C strings: the pieces of a line between NUL bytes are
// converted one by one, and the NUL bytes kept.
std::string convert_line(const std::string& body, Conversion convert) {
    // Traced with "ab", NUL, "cd": the first pass finds the NUL at 2, converts "ab" and appends
    // the NUL; the second starts at 3, finds none, converts "cd" and returns.
    std::string converted;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nul = body.find('\0', start);
        // When no NUL is left, nul - start is a huge unsigned count, which substr cuts to the rest
        // of the body. The temporary string lives until the call has returned, so the pointer
        // stays valid for the converter.
        converted += convert(body.substr(start, nul - start).c_str());
        if (nul == std::string::npos) return converted;
        converted += '\0';
        // If the body ends in a NUL, start now equals its size. substr accepts that and gives an
        // empty piece, so the loop ends normally with the NUL kept.
        start = nul + 1;
    }
}

int convert_input(const Arguments& args, Conversion convert) {
    Input input(input_name(args));
    std::string line;
    while (input.read_line(line)) {
        // Has to be noted before the line end is stripped. It is put back only where there was
        // one, so an input whose last line is unterminated yields an output of the same shape.
        const bool ended = !line.empty() && line.back() == '\n';
        strip_line_end(line);
        std::string converted = convert_line(line, convert);
        if (ended) converted += '\n';
        // Stopping here keeps an endless input from being read and converted for an output that no
        // longer takes anything.
        if (!write_out(converted)) return kExitFailure;
    }
    return kExitOk;
}

int run_charset_to_utf8(const Arguments& args) { return convert_input(args, GBK2UTF8); }
int run_charset_to_gbk(const Arguments& args) { return convert_input(args, UTF8_2_GBK); }

// --- date and time -----------------------------------------------------------

int run_date_today(const Arguments& args) {
    args.expect({});
    print_line(std::to_string(Get_Number_Date_2()));
    return kExitOk;
}

int run_date_tomorrow(const Arguments& args) {
    args.expect({});
    print_line(std::to_string(Get_Number_Date_Next_2()));
    return kExitOk;
}

int run_date_text(const Arguments& args) {
    args.expect({"N"});
    // The number is parsed before anything is printed, so a bad N leaves standard output empty.
    // 20240131 is shown as 2024-01-31.
    print_line(IntData_To_StrDate_2(parse_int(args.positional()[0], "N")));
    return kExitOk;
}

int run_date_number(const Arguments& args) {
    args.expect({"TEXT"});
    // A text that cannot be split into three pieces is an answer, not an error: -1 is printed and
    // the status remains 0, so scripts have to look at the output.
    print_line(std::to_string(StrDate_To_IntDate_2(args.positional()[0])));
    return kExitOk;
}

int run_time_now(const Arguments& args) {
    args.expect({});
    print_line(double_text(GetNowTime(args.has("--ms") ? 1 : 0)));
    return kExitOk;
}

// --- key builders ------------------------------------------------------------

int number(const Arguments& args, std::size_t index, const char* name) {
    // The name is passed along so that an error can say which argument was bad. The caller must
    // have called expect first, as the index is not checked here.
    return parse_int(args.positional()[index], name);
}

const std::string& text(const Arguments& args, std::size_t index) {
    // Returns a reference into args, valid as long as args is; the builders below use it within
    // the handler's own call.
    return args.positional()[index];
}

int print_key(const std::string& key) {
    // The result of the write is not looked at, because nothing is left to stop; main turns a
    // failed write into status 3.
    print_line(key);
    return kExitOk;
}

// Each builder's numbers are read first, in order, so that the first bad one is named.
int run_key_two_int(const Arguments& args) {
    args.expect({"FIRST", "SECOND"});
    // Named locals fix the order of reading. As arguments of one call the two could be parsed in
    // either order in C++, and with two bad numbers the message could name the second.
    const int first = number(args, 0, "FIRST");
    const int second = number(args, 1, "SECOND");
    return print_key(Make2IntKey_2(first, second));
}

int run_key_text_int(const Arguments& args) {
    args.expect({"TEXT", "NUMBER"});
    // With a single number there is no order to keep, so it is parsed inside the call.
    return print_key(MakeCStr_IntKey_2(text(args, 0), number(args, 1, "NUMBER")));
}

int run_key_two_text(const Arguments& args) {
    args.expect({"FIRST", "SECOND"});
    return print_key(Make2StrKey_2(text(args, 0), text(args, 1)));
}

int run_key_three_int(const Arguments& args) {
    args.expect({"FIRST", "SECOND", "THIRD"});
    const int first = number(args, 0, "FIRST");
    const int second = number(args, 1, "SECOND");
    const int third = number(args, 2, "THIRD");
    return print_key(Make3IntKey_2(first, second, third));
}

int run_key_two_int_text(const Arguments& args) {
    args.expect({"FIRST", "SECOND", "TEXT"});
    const int first = number(args, 0, "FIRST");
    const int second = number(args, 1, "SECOND");
    return print_key(Make2Int1CStrKey_2(first, second, text(args, 2)));
}

int run_key_track_train(const Arguments& args) {
    args.expect({"TRACK", "TRAIN"});
    const int track = number(args, 0, "TRACK");
    const int train = number(args, 1, "TRAIN");
    return print_key(Make_Track_TrainNum_2(track, train));
}

int run_key_two_int_text_int(const Arguments& args) {
    args.expect({"FIRST", "SECOND", "TEXT", "THIRD"});
    const int first = number(args, 0, "FIRST");
    const int second = number(args, 1, "SECOND");
    // THIRD stands at index 3, after the text at index 2. The numbers are read first and the text
    // fetched in the call, as fetching it cannot give a parse error.
    const int third = number(args, 3, "THIRD");
    return print_key(Make2Int_CStr_IntKey_2(first, second, text(args, 2), third));
}

int run_key_text_two_int(const Arguments& args) {
    args.expect({"TEXT", "FIRST", "SECOND"});
    const int first = number(args, 1, "FIRST");
    const int second = number(args, 2, "SECOND");
    return print_key(MakeCStr_Int_IntKey_2(text(args, 0), first, second));
}

// --- mkdirs ------------------------------------------------------------------

// The library lets the filesystem error through; its text names the library's
// internals, so the tool says in its own words which directory failed and why.
int run_mkdirs(const Arguments& args) {
    args.expect({"PATH"});
    const std::string& path = args.positional()[0];
    bool created = false;
    try {
        created = CreateESDirectory(path);
    } catch (const boost::filesystem::filesystem_error& error) {
        const std::string reason = error.code().message();
        // An empty path would give a message that names nothing, so this case quotes the PATH
        // argument as it was typed.
        if (error.path1().empty()) {  // "/name": the directory part is empty
            throw Failure("cannot create the directories of " + quoted(path) + ": " + reason);
        }
        throw Failure("cannot create the directory " + quoted(error.path1().string()) + ": " +
                      reason);
    }
    if (!created) {
        // A PATH without '/' is a mistake in the command line, so it ends with status 2 and the
        // pointer to --help, while the errors above end with 3.
        throw UsageError("PATH " + quoted(path) + " holds no '/': there is no directory to create");
    }
    return kExitOk;
}

// --- the commands ------------------------------------------------------------

const char* const kKeyHelp =
    "Prints the key that the library's builder makes of the arguments, followed by a\n"
    "line end. Numbers are whole numbers in the int range; texts are taken as given.\n";

// The function's name serves twice, as the alias and as the start of the summary. The format is
// only shown in the help and takes no part in building the key, so it has to be kept in step with
// the library by hand. For "%s_%05d", AB and 42 are shown to give AB_00042.
Command key_command(const std::string& name, const std::string& function,
                    const std::string& synopsis, const std::string& format, Handler run) {
    const std::string summary = function + ", format \"" + format + "\"";
    return {"key " + name, function, synopsis, summary, summary + ".\n" + kKeyHelp, {}, run};
}

const std::vector<Command>& commands() {
    // Built on the first call and constant from then on, so the pointers that find_command returns
    // stay valid until the program ends. The order of the entries is the order of the help output.
    // An entry's options must agree with the names that its handler passes to has() and value().
    static const std::vector<Command> kCommands = {
        {"ini get",
         "",
         "FILE SECTION KEY [--default TEXT] [--as string|int|bool|double]",
         "what the profile readers return for [SECTION] KEY of FILE",
         "Prints what the profile readers return for [SECTION] KEY of the INI file FILE\n"
         "(named in UTF-8 or GBK), followed by a line end:\n"
         "  --as string  GetPrivateProfileString: the stored text, whole (the default)\n"
         "  --as int     GetPrivateProfileInt: the value as an int\n"
         "  --as bool    ReadCfg_Bool: true when the value is the number 1, else false\n"
         "  --as double  ReadCfg_Double: the value as a double\n"
         "--default gives the reader's default: a text, an int for int and bool, a number\n"
         "for double (without it: the empty text, 0, 0, 0.0).\n"
         "\n"
         "Exit status: 0 when the answer came from the file; 1 when the reader returned\n"
         "the default instead (the section or key is missing, or for int, bool and double\n"
         "the value is empty or not a number), which was printed; 3 when the file cannot\n"
         "be loaded (the default was printed too, as the readers return it).\n",
         {{}, {"--default", "--as"}},
         run_ini_get},
        {"ini lint",
         "",
         "FILE... [--all] [--quiet] [--format text|json]",
         "what the profile readers ignore, merge, cut or never see in each FILE",
         "Reads each FILE as the profile readers do (a regular file only; a name in GBK is\n"
         "opened under its UTF-8 form; - is standard input) and prints one line per\n"
         "finding, FILE:LINE: KIND: MESSAGE, in the order of the lines (LINE 0: the file\n"
         "itself):\n"
         "  ignored-line        no '=' or nothing before it: the line is skipped\n"
         "  unclosed-section    '[' without ']': skipped; the entries below stay in the section\n"
         "                      above it\n"
         "  duplicate-key       a key given again in its section: the last line's value wins\n"
         "  duplicate-section   a section header given again: the sections merge\n"
         "  key-before-section  an entry above the first section line: section \"\"\n"
         "  mixed-charset       a section or entry line that sniffs as GBK among lines that\n"
         "                      sniff as UTF-8, or the other way round (lines of ASCII only\n"
         "                      are neither; the fewer lines are reported)\n"
         "  name-collision      a second spelling of a section or key name that the readers'\n"
         "                      folding of A-Z makes the same name: ASCII letters in another\n"
         "                      case, or GBK characters whose trail bytes are such letters\n"
         "  comment-in-value    ';' or '#' in a value that reads as a number up to it: the\n"
         "                      number readers cut it there, the text readers do not\n"
         "  text-after-section  text after the ']' of a section line (a ';' or '#' comment\n"
         "                      aside): the readers ignore it\n"
         "  quoted-value        a value in a matching pair of double or single quotes: the\n"
         "                      readers keep the quotes, the Windows profile functions\n"
         "                      strip them\n"
         "  nul-byte            the readers stop at the first NUL byte\n"
         "  not-regular         not a regular file: the readers never load it\n"
         "  unreadable          cannot be opened or read: the readers never load it\n"
         "Two kinds judge the whole file, at LINE 0, in place of the findings of its lines\n"
         "(--all prints those too):\n"
         "  utf16-file          a UTF-16 or UTF-32 byte order mark, or NUL bytes in the\n"
         "                      pattern of such text: the readers stop at the first NUL\n"
         "                      and find next to nothing; convert the file with iconv\n"
         "  not-ini             most lines that are neither blank nor comments are neither\n"
         "                      section lines nor entries, or markup lines ('<' ...) that\n"
         "                      the readers take for entries: the file is no profile\n"
         "Names and values are shown in UTF-8, control bytes as \\xNN. --quiet prints only\n"
         "the number of findings. --format json prints a JSON array of objects with the\n"
         "members file, line, kind and message (bytes of a name that are not UTF-8 as\n"
         "U+FFFD). A file named - is linted as ./-.\n"
         "\n"
         "Exit status: 0 when no FILE has a finding, 1 when any has (an unreadable FILE\n"
         "included), 2 on a usage error.\n",
         {{"--all", "--quiet"}, {"--format"}},
         run_ini_lint},
        {"charset sniff",
         "",
         "[FILE|-] [--whole]",
         "GBK, UTF-8 or OTHER for each line, or for the whole input",
         "Prints, for each line of FILE (or standard input, for - or no FILE), the charset\n"
         "that the library's sniffer finds: GBK, UTF-8 or OTHER, one per line. The line\n"
         "end is not sniffed; an empty line is UTF-8. With --whole, one answer for the\n"
         "whole input, line ends included.\n",
         {{"--whole"}, {}},
         run_charset_sniff},
        {"charset to-utf8",
         "",
         "[FILE|-]",
         "the input, each line through GBK2UTF8",
         "Writes FILE (or standard input) to standard output line by line through GBK2UTF8:\n"
         "a line that sniffs as UTF-8 stays as it is, any other line is converted from GBK\n"
         "(bytes that cannot be converted are dropped). Line ends are kept; NUL bytes are\n"
         "kept, and the pieces between them converted one by one.\n",
         {},
         run_charset_to_utf8},
        {"charset to-gbk",
         "",
         "[FILE|-]",
         "the input, each line through UTF8_2_GBK",
         "Writes FILE (or standard input) to standard output line by line through\n"
         "UTF8_2_GBK: a line that sniffs as UTF-8 is converted to GBK (characters that GBK\n"
         "lacks are dropped), any other line stays as it is. Line ends and NUL bytes are\n"
         "kept as for to-utf8.\n",
         {},
         run_charset_to_gbk},
        {"date today",
         "",
         "",
         "today's local date, yyyymmdd",
         "Prints today's local date as yyyymmdd (Get_Number_Date_2).\n",
         {},
         run_date_today},
        {"date tomorrow",
         "",
         "",
         "tomorrow's local date, yyyymmdd",
         "Prints tomorrow's local date as yyyymmdd (Get_Number_Date_Next_2).\n",
         {},
         run_date_tomorrow},
        {"date text",
         "",
         "N",
         "the packed date N as yyyy-mm-dd",
         "Prints the packed date N (yyyymmdd, an int) as yyyy-mm-dd (IntData_To_StrDate_2);\n"
         "nothing is range-checked.\n",
         {},
         run_date_text},
        {"date number",
         "",
         "TEXT",
         "the packed date that TEXT spells, or -1",
         "Prints the packed date that TEXT spells, split at '-' (StrDate_To_IntDate_2);\n"
         "-1 when TEXT does not have exactly three pieces.\n",
         {},
         run_date_number},
        {"time now",
         "",
         "[--ms]",
         "seconds (or milliseconds) since 1970-01-01 UTC",
         "Prints the time since 1970-01-01 00:00:00 UTC with its fraction (GetNowTime):\n"
         "in seconds, or in milliseconds with --ms.\n",
         {{"--ms"}, {}},
         run_time_now},
        key_command("two-int", "Make2IntKey_2", "FIRST SECOND", "%06d_%06d", run_key_two_int),
        key_command("text-int", "MakeCStr_IntKey_2", "TEXT NUMBER", "%s_%05d", run_key_text_int),
        key_command("two-text", "Make2StrKey_2", "FIRST SECOND", "%10s_%10s", run_key_two_text),
        key_command("three-int", "Make3IntKey_2", "FIRST SECOND THIRD", "%05d_%05d_%05d",
                    run_key_three_int),
        key_command("two-int-text", "Make2Int1CStrKey_2", "FIRST SECOND TEXT", "%05d_%05d_%05s",
                    run_key_two_int_text),
        key_command("track-train", "Make_Track_TrainNum_2", "TRACK TRAIN", "%d_%d",
                    run_key_track_train),
        key_command("two-int-text-int", "Make2Int_CStr_IntKey_2", "FIRST SECOND TEXT THIRD",
                    "%05d_%05d_%05s_%05d", run_key_two_int_text_int),
        key_command("text-two-int", "MakeCStr_Int_IntKey_2", "TEXT FIRST SECOND", "%05s_%05d_%05d",
                    run_key_text_two_int),
        {"mkdirs",
         "",
         "PATH",
         "creates the directories before the last '/' of PATH",
         "Creates every missing directory before the last '/' of PATH (CreateESDirectory):\n"
         "logs/2024/run.log creates logs/2024, and data/out/ creates data/out. A PATH\n"
         "without '/' is a usage error; exit status 3 when a directory cannot be created.\n",
         {},
         run_mkdirs},
    };
    return kCommands;
}

// Already ends in a line end, so print_tool_help writes it with fputs; print_line would add an
// empty line.
const char* const kToolHelp =
    "Tells what the Public.CommonAPI.Linux library sees: every answer comes from the\n"
    "library's own calls.\n"
    "\n"
    "Options: --help (also after any command), --version. A command's options may\n"
    "stand anywhere after its name, as --name VALUE or --name=VALUE; -- ends them, and\n"
    "a negative number needs no --. Numbers are read strictly: 12x, +3 and ' 5' are\n"
    "usage errors.\n"
    "\n"
    "Exit status: 0 success; 1 ini get printed only the default, or ini lint found\n"
    "something; 2 usage error (a one-line message on standard error names the bad\n"
    "argument); 3 failure: a file cannot be read or loaded (ini lint reports such a\n"
    "file as a finding), a directory cannot be created, or the output cannot be\n"
    "written.\n";

std::string group_of(const Command& command) {
    // Without a space, find gives npos and substr returns the whole name: "ini get" belongs to
    // "ini", while "mkdirs" is its own group.
    return command.name.substr(0, command.name.find(' '));
}

void print_synopsis(const Command& command) {
    std::string line = "  " + command.name;
    // The space is added only with a synopsis, so that "date today" does not end in a blank.
    if (!command.synopsis.empty()) line += " " + command.synopsis;
    print_line(line);
    print_line("      " + command.summary);
}

void print_tool_help() {
    // The text ends in a line end and print_line adds a second, which makes the empty line before
    // the next paragraph. fputs and print_line share the stdout stream, so their output stays in
    // order.
    print_line(
        "Usage: commonapi COMMAND [ARGUMENT...]\n"
        "       commonapi [COMMAND] --help\n"
        "       commonapi --version\n");
    std::fputs(kToolHelp, stdout);
    print_line("\nCommands:");
    for (const Command& command : commands()) print_synopsis(command);
}

void print_group_help(const std::string& group) {
    // Expects a group that is_group has accepted; for any other word the list of commands below
    // would be empty or hold just the command of that name.
    print_line("Usage: commonapi " + group + " COMMAND [ARGUMENT...]\n");
    if (group == "key") {
        std::fputs(kKeyHelp, stdout);
        print_line("Each builder also answers to the name of its function.\n");
    }
    print_line("Commands (each with --help):");
    for (const Command& command : commands()) {
        if (group_of(command) == group) print_synopsis(command);
    }
}

void print_command_help(const Command& command) {
    std::string usage = "Usage: commonapi " + command.name;
    if (!command.synopsis.empty()) usage += " " + command.synopsis;
    print_line(usage);
    // Adds the second spelling, for example "   or: commonapi key Make2IntKey_2 FIRST SECOND"
    // under the usage line of "key two-int".
    if (!command.alias.empty()) {
        print_line("   or: commonapi " + group_of(command) + " " + command.alias + " " +
                   command.synopsis);
    }
    print_line("");
    std::fputs(command.help.c_str(), stdout);
}

bool is_group(const std::string& word) {
    return std::any_of(commands().begin(), commands().end(), [&word](const Command& command) {
        // The size test leaves out commands of one word: "mkdirs" equals its own group_of but
        // takes no further command word, so it must not be treated as a group.
        return command.name.size() > word.size() && group_of(command) == word;
    });
}

// The command named by the first words, and how many words name it.
const Command* find_command(const std::vector<std::string>& words, std::size_t& name_words) {
    // Reads words[0], so the list must not be empty; dispatch checks that first. name_words is
    // written only on a match.
    for (const Command& command : commands()) {
        // Serves one-word commands, and also a full name that the shell passes as one argument, as
        // in commonapi 'ini get' FILE SECTION KEY; one word is then consumed.
        if (command.name == words[0]) {
            name_words = 1;
            return &command;
        }
        // The group is compared before the alias, so an alias works only behind its own group
        // word. An empty alias is skipped, as otherwise an empty second argument would select the
        // first command of the group.
        if (words.size() >= 2 && group_of(command) == words[0] &&
            (command.name == words[0] + " " + words[1] ||
             (!command.alias.empty() && command.alias == words[1]))) {
            name_words = 2;
            return &command;
        }
    }
    return nullptr;
}

void usage_error(const std::string& context, const std::string& message) {
    // The context appears at the front and in the hint: "ini" gives "commonapi ini: missing
    // command (see 'commonapi ini --help')", and an empty context leaves plain "commonapi" in both
    // places.
    const std::string prefix = context.empty() ? "commonapi" : "commonapi " + context;
    std::fprintf(stderr, "%s: %s (see '%s --help')\n", prefix.c_str(),
                 escape_controls(message).c_str(), escape_controls(prefix).c_str());
}

bool is_help(const std::string& word) { return word == "--help" || word == "-h"; }

int run_command(const Command& command, const std::vector<std::string>& words) {
    try {
        // Built inside the try block, so that an error in the options is reported under this
        // command's name like one found by its handler.
        const Arguments args(words, command.options);
        // Help is answered before the handler runs; otherwise its expect call would complain about
        // the missing arguments of a bare "ini get --help".
        if (args.help_requested()) {
            print_command_help(command);
            return kExitOk;
        }
        return command.run(args);
    } catch (const UsageError& error) {
        usage_error(command.name, error.what());
        return kExitUsage;
    } catch (const std::exception& error) {
        // InputError, Failure, and what the library lets through (a directory
        // that cannot be created, no GBK converter, memory exhausted).
        complain(command.name, error.what());
        return kExitFailure;
    }
}

int dispatch(const std::vector<std::string>& words) {
    // Must come first: the tests below and find_command all read words[0].
    if (words.empty()) {
        usage_error("", "missing command");
        return kExitUsage;
    }
    if (is_help(words[0])) {
        print_tool_help();
        return kExitOk;
    }
    if (words[0] == "--version") {
        // The version macros are joined to the neighbouring texts by the preprocessor's literal
        // concatenation, so they have to be defined as string literals, not as bare numbers.
        print_line("commonapi " PCA_VERSION);
        print_line("library: libPublic.CommonAPI.Linux.so." PCA_SOVERSION ", loaded from " +
                   GetFolder_Module_2());
        return kExitOk;
    }
    std::size_t name_words = 0;
    // Commands are looked up before groups. "ini --help" gets past this, since "--help" is neither
    // the second word nor the alias of a command, and is answered as group help below.
    if (const Command* command = find_command(words, name_words)) {
        // Passes on only what follows the name. name_words is 2 only when there are at least two
        // words, so the start of the range never lies beyond its end.
        return run_command(*command,
                           std::vector<std::string>(words.begin() + name_words, words.end()));
    }
    if (!is_group(words[0])) {
        usage_error("", "unknown command " + quoted(words[0]));
        return kExitUsage;
    }
    if (words.size() >= 2 && is_help(words[1])) {
        print_group_help(words[0]);
        return kExitOk;
    }
    // Only a known group word gets here, so it can be used as the context: "ini" alone lacks a
    // command, and "ini foo" names an unknown one.
    usage_error(words[0],
                words.size() < 2 ? "missing command" : "unknown command " + quoted(words[1]));
    return kExitUsage;
}

}  // namespace
}  // namespace commonapi

int main(int argc, char** argv) {
    // Starts as a failure, so an exception that leaves dispatch ends with status 3. run_command
    // handles those of the commands; this catches the rest, such as one thrown while the table is
    // built.
    int status = commonapi::kExitFailure;
    try {
        status = commonapi::dispatch(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "commonapi: %s\n", commonapi::escape_controls(error.what()).c_str());
    }
    // Output is buffered, so a full disk may show only at this flush; the error flag covers writes
    // that failed earlier and whose result a handler ignored. Either replaces the status, even a
    // 0, so truncated output is not reported as success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "commonapi: cannot write standard output: %s\n", std::strerror(errno));
        return commonapi::kExitFailure;
    }
    return status;
}
