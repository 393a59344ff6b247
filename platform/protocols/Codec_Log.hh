// The debug lines of the hand-written codecs at the encoder/decoder log
// level (DEBUG_ENCDEC): a text, then a value, as the generated coding
// functions write them.
#ifndef CODEC_LOG_HH
#define CODEC_LOG_HH

#include <TTCN3.hh>

#include <cstdarg>

namespace CodecLog {

// T is the generated class: Base_Type's own log() cannot print a value.
template <class T>
void log_value(const T& v, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

template <class T>
void log_value(const T& v, const char* fmt, ...)
{
	if (!TTCN_Logger::log_this_event(TTCN_Logger::DEBUG_ENCDEC))
		return;
	TTCN_Logger::begin_event(TTCN_Logger::DEBUG_ENCDEC);
	va_list ap;
	va_start(ap, fmt);
	TTCN_Logger::log_event_va_list(fmt, ap);
	va_end(ap);
	v.log();
	TTCN_Logger::end_event();
}

}  // namespace CodecLog

#endif
