/*
 * Hands GBK and UTF-8 conversions to coding_conv_ns, passing each pointer on untested.
 */
#include "coding_conv.h"
#include "public_common.h"

std::string GBK2UTF8(const char* text) { return coding_conv_ns::gbk_to_utf8_str(text); }

std::string UTF8_2_GBK(const char* text) { return coding_conv_ns::utf8_to_gbk_str(text); }
