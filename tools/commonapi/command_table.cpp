// The command table of the commonapi tool: names, synopses and help texts. The
// manual page, tools/commonapi/commonapi.1, describes the same commands.
#include <string>
#include <vector>

#include "commands.h"

namespace commonapi {

// Builds one list that ties the words typed for a command to the function that runs it, the
// options it accepts and the texts that describe it. The key commands differ only in a few words,
// so a helper puts their entries together from those and a shared closing paragraph; the other
// entries are written out in full. The list is made on the first request and handed out by
// reference from then on. Nothing here parses or runs a command: the entries carry plain data and
// function pointers, and the handlers check their own positional words. The general help text
// stands apart from the list.
extern const char* const kKeyHelp;
// A const pointer at namespace scope is local to its source file unless it was declared extern
// before, so the declaration above is what lets other files link to this one. The text ends in its
// own line feed and follows a summary line in each key command's help, so it has to read well for
// number and text arguments alike. It is initialized with a constant, so it is ready even if the
// table is built while other static objects are still being set up.
const char* const kKeyHelp =
    "Prints the key that the library's builder makes of the arguments, followed by a\n"
    "line end. Numbers are whole numbers in the int range; texts are taken as given.\n";

// Gives the general help external linkage, as for the key help above; without this declaration the
// definition would be visible in this file only.
extern const char* const kToolHelp;
// Adjacent literals join into one string with nothing between them, so each line needs its own \n.
// The paragraph on options restates the rules of Arguments and parse_int: 12x fails because all of
// the text must be digits, +3 because only a minus may lead, ' 5' because of the space. A change
// to those rules, or a new reason for a handler to return one of the exit codes, has to be
// repeated here and in the help of the command concerned.
const char* const kToolHelp =
    "Tells what the Public.CommonAPI.Linux library sees: every answer comes from the\n"
    "library's own calls.\n"
    "\n"
    "Options: --help (also after any command), --version. A command's options may\n"
    "stand anywhere after its name, as --name VALUE or --name=VALUE; -- ends them, and\n"
    "a negative number needs no --. Numbers are read strictly: 12x, +3 and ' 5' are\n"
    "usage errors.\n"
    "\n"
    "Exit status: 0 success; 1 ini get printed only the default, ini lint found\n"
    "something, a date is not on the calendar, or --strict met a byte that the\n"
    "conversion drops; 2 usage error (a one-line message on standard error names the bad\n"
    "argument); 3 failure: a file cannot be read or loaded (ini lint reports such a\n"
    "file as a finding), a directory cannot be created, or the output cannot be\n"
    "written.\n";

namespace {

// The format is only quoted in the texts; the key itself comes from the handler, so a change here
// alters what the user reads and not the key. It must therefore match what the handler's library
// call does. Read by the printf rules, "%06d_%06d" turns 5 and 12 into 000005_000012. The widths
// are minimums: under "%05d" the number 1234567 stays whole.
Command key_command(const std::string& name, const std::string& function,
                    const std::string& synopsis, const std::string& format, Handler run) {
    // For two-int this gives: Make2IntKey_2, format "%06d_%06d". The same string serves as the
    // short description and as the first line of the help, so the two cannot drift apart. It
    // contains percent signs, so it has to be printed as data and not passed as a printf format.
    const std::string summary = function + ", format \"" + format + "\"";
    // The members are filled by position, so this order has to follow the declaration of Command.
    // The prefix makes two-int into the name "key two-int", which is why callers pass the name
    // without it. The empty braces before run mean that no flags and no valued options are
    // accepted; a negative number such as -12 still gets through, since Arguments takes a minus
    // and a digit as a positional word.
    return {"key " + name, function, synopsis, summary, summary + ".\n" + kKeyHelp, {}, run};
}

}  // namespace

// The table is a local static, so it is built when control first gets here, once even if several
// threads arrive together, and it lives until the program ends. Should building it throw, the next
// call tries again.
const std::vector<Command>& commands() {
    // Outside key_command the second member is the empty text. The braces before the handler hold
    // the flags first and the valued options second: {{"--whole"}, {}} is one flag, {{},
    // {"--default", "--as"}} two options that take a value. An option that a handler asks for must
    // be listed here, or Arguments refuses it as unknown. The synopsis is text only; the number of
    // positional words is enforced by expect() in the handler. Names are one word (mkdirs) or two
    // (date text). Limits quoted in the help, such as the 2147483647 bytes of --whole, repeat
    // constants in the code.
    static const std::vector<Command> kCommands = {
        {"ini get",
         "",
         "FILE SECTION KEY [--default TEXT] [--as string|int|bool|double]",
         "what the profile readers return for [SECTION] KEY of FILE",
         "Prints what the profile readers return for [SECTION] KEY of the INI file FILE\n"
         "(named in UTF-8 or GBK; - is standard input, a file of that name ./-), followed\n"
         "by a line end:\n"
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
         "whole input, line ends included (read in parts, in bounded memory; like the\n"
         "sniffer's count, only its first 2147483647 bytes are sniffed).\n",
         {{"--whole"}, {}},
         run_charset_sniff},
        {"charset to-utf8",
         "",
         "[FILE|-] [--strict]",
         "the input, each line through GBK2UTF8",
         "Writes FILE (or standard input) to standard output line by line through GBK2UTF8:\n"
         "a line that sniffs as UTF-8 stays as it is, any other line is converted from GBK\n"
         "(bytes that cannot be converted are dropped). Line ends are kept; NUL bytes are\n"
         "kept, and the pieces between them converted one by one. Consecutive lines that\n"
         "sniff alike go to the library in one call, which gives what a call per line\n"
         "gives. With --strict, a byte that would be dropped stops the conversion: what\n"
         "comes before it is written, standard error names its byte offset in the input\n"
         "(from 0), and the exit status is 1.\n",
         {{"--strict"}, {}},
         run_charset_to_utf8},
        {"charset to-gbk",
         "",
         "[FILE|-] [--strict]",
         "the input, each line through UTF8_2_GBK",
         "Writes FILE (or standard input) to standard output line by line through\n"
         "UTF8_2_GBK: a line that sniffs as UTF-8 is converted to GBK (characters that GBK\n"
         "lacks are dropped), any other line stays as it is. Line ends, NUL bytes and\n"
         "--strict as for to-utf8; --strict names the first byte of a character that\n"
         "GBK lacks.\n",
         {{"--strict"}, {}},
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
         "Prints the packed date N (yyyymmdd, an int) as yyyy-mm-dd (IntData_To_StrDate_2).\n"
         "A number that is no date of the calendar (month 1 to 12, the day within its\n"
         "month, February 29 in leap years only, the year not negative) is refused with\n"
         "exit status 1 and a message.\n",
         {},
         run_date_text},
        {"date number",
         "",
         "TEXT",
         "the packed date that TEXT spells",
         "Prints the packed date that TEXT spells, split at '-' (StrDate_To_IntDate_2),\n"
         "each piece read as the library reads it. A TEXT without exactly three pieces,\n"
         "or whose numbers are no date of the calendar (as for date text), is refused\n"
         "with exit status 1 and a message.\n",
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
    // Each call returns the same const vector, so nothing is copied and references to its entries
    // stay valid for as long as the table lives.
    return kCommands;
}

}  // namespace commonapi
