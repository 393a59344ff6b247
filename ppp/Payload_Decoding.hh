// The hand-written dec_ functions of the PPP and PCO payloads share these
// with the generated ones: the debug lines before and after decoding, the
// error behaviours put back to their defaults, and the report of octets
// left over. They also warn about a length field that claims more octets
// than are there, which the RAW decoder takes silently.
#ifndef PAYLOAD_DECODING_HH
#define PAYLOAD_DECODING_HH

#include <TTCN3.hh>

#include <cstddef>

#include "Codec_Log.hh"

namespace PayloadDecoding {

// Decodes a T from stream as the generated dec_ functions do. decode(ret)
// fills the result and answers the number of octets it consumed.
template <class T, class Decode>
T decode_stream(const char* fn, const TTCN_Typedescriptor_t& td, const OCTETSTRING& stream, Decode decode)
{
	CodecLog::log_value(stream, "%s(): Stream before decoding: ", fn);
	TTCN_EncDec::set_error_behavior(TTCN_EncDec::ET_ALL, TTCN_EncDec::EB_DEFAULT);
	TTCN_EncDec::clear_error();
	T ret;
	const size_t used = decode(ret);
	CodecLog::log_value(ret, "%s(): Decoded %s: ", fn, td.name);
	const size_t len = stream.lengthof();
	if (TTCN_EncDec::get_last_error_type() == TTCN_EncDec::ET_NONE && used < len) {
		OCTETSTRING rest(static_cast<int>(len - used), static_cast<const unsigned char*>(stream) + used);
		TTCN_Logger::begin_event_log2str();
		rest.log();
		CHARSTRING text = TTCN_Logger::end_event_log2str();
		TTCN_EncDec_ErrorContext::error(TTCN_EncDec::ET_EXTRA_DATA,
			"%s(): Data remained at the end of the stream after successful decoding: %s", fn,
			(const char*)text);
	}
	return ret;
}

// The generated RAW decoding of a whole T, for decode_stream.
template <class T>
size_t decode_raw(T& ret, const TTCN_Typedescriptor_t& td, const OCTETSTRING& stream)
{
	TTCN_Buffer buf(stream);
	ret.decode(td, buf, TTCN_EncDec::CT_RAW);
	return buf.get_pos();
}

// where: the element, as "option 2 (IPCP_OPT_PrimaryDNS): " or empty
inline void warn_short(const char* fn, const char* where, const char* field, int claimed, int present)
{
	TTCN_warning("%s(): %s%s is %d, but only %d octets are present", fn, where, field, claimed, present);
}

}  // namespace PayloadDecoding

#endif
