// The commands of the commonapi tool, one handler each, by group: ini, charset,
// date and time, key and mkdirs. A handler reads its arguments, asks the library
// and prints its answer; it returns the exit status and throws UsageError for a
// bad command line, Failure or InputError when the work fails.
#ifndef COMMONAPI_HANDLERS_H
#define COMMONAPI_HANDLERS_H

#include "arguments.h"

namespace commonapi {

using Handler = int (*)(const Arguments&);

int run_ini_get(const Arguments& args);
int run_ini_lint(const Arguments& args);

int run_charset_sniff(const Arguments& args);
int run_charset_to_utf8(const Arguments& args);
int run_charset_to_gbk(const Arguments& args);

int run_date_today(const Arguments& args);
int run_date_tomorrow(const Arguments& args);
int run_date_text(const Arguments& args);
int run_date_number(const Arguments& args);
int run_time_now(const Arguments& args);

int run_key_two_int(const Arguments& args);
int run_key_text_int(const Arguments& args);
int run_key_two_text(const Arguments& args);
int run_key_three_int(const Arguments& args);
int run_key_two_int_text(const Arguments& args);
int run_key_track_train(const Arguments& args);
int run_key_two_int_text_int(const Arguments& args);
int run_key_text_two_int(const Arguments& args);

int run_mkdirs(const Arguments& args);

}  // namespace commonapi

#endif  // COMMONAPI_HANDLERS_H
