/* The AVP dictionary of DIAMETER_Types as a list of names, in the order of
 * the alternatives of AVP_Data, spelt as the TTCN-3 compiler writes them
 * in C++ (underscores doubled). For a name X the generated code has the
 * data alternative avp__X and the code constant c__AVP__Code__X, so this
 * list is all the codec needs besides the types themselves. */
#ifndef DIAMETER_DICTIONARY_HH
#define DIAMETER_DICTIONARY_HH

// The last alternative of AVP_Data; the codec checks the list against it.
#define DIAMETER_DICTIONARY_LAST CxDx__3GPP__Integrity__Key

// A user passes its own macro as X, and the list expands to one X(name) call per entry with
// nothing in between, so X must supply any comma, semicolon or case label itself. An X that pastes
// avp__ in front of its argument turns BASE__NONE__User__Name into avp__BASE__NONE__User__Name.
// The prefixes must stay, as GI__3GPP__3GPP__RAT__Type and PCC__3GPP__RAT__Type differ by nothing
// else. Every line but the last needs its backslash, and a // comment inside the list would
// swallow all entries after it. A name appended at the end must also become
// DIAMETER_DICTIONARY_LAST.
#define DIAMETER_DICTIONARY(X) \
	X(BASE__NONE__User__Name) \
	X(BASE__NONE__Host__IP__Address) \
	X(BASE__NONE__Auth__Application__Id) \
	X(BASE__NONE__Vendor__Specific__Application__Id) \
	X(BASE__NONE__Session__Id) \
	X(BASE__NONE__Origin__Host) \
	X(BASE__NONE__Supported__Vendor__Id) \
	X(BASE__NONE__Vendor__Id) \
	X(BASE__NONE__Firmware__Revision) \
	X(BASE__NONE__Result__Code) \
	X(BASE__NONE__Product__Name) \
	X(BASE__NONE__Auth__Request__Type) \
	X(BASE__NONE__Auth__Session__State) \
	X(BASE__NONE__Origin__State__Id) \
	X(BASE__NONE__Destination__Realm) \
	X(BASE__NONE__Re__Auth__Request__Type) \
	X(BASE__NONE__Destination__Host) \
	X(BASE__NONE__Termination__Cause) \
	X(BASE__NONE__Origin__Realm) \
	X(BASE__NONE__Experimental__Result) \
	X(BASE__NONE__Experimental__Result__Code) \
	X(BASE__NONE__Inband__Security__Id) \
	X(BASE__NONE__Event__Timestamp) \
	X(BASE__NONE__Failed__AVP) \
	X(BASE__NONE__Error__Message) \
	X(DCC__NONE__CC__Input__Octets) \
	X(DCC__NONE__CC__Output__Octets) \
	X(DCC__NONE__CC__Request__Number) \
	X(DCC__NONE__CC__Request__Type) \
	X(DCC__NONE__CC__Time) \
	X(DCC__NONE__CC__Total__Octets) \
	X(DCC__NONE__Granted__Service__Unit) \
	X(DCC__NONE__Requested__Action) \
	X(DCC__NONE__Requested__Service__Unit) \
	X(DCC__NONE__Subscription__Id) \
	X(DCC__NONE__Subscription__Id__Data) \
	X(DCC__NONE__Used__Service__Unit) \
	X(DCC__NONE__Validity__Time) \
	X(DCC__NONE__Subscription__Id__Type) \
	X(DCC__NONE__Multiple__Services__Indicator) \
	X(DCC__NONE__Multiple__Services__Credit__Control) \
	X(DCC__NONE__User__Equipment__Info) \
	X(DCC__NONE__User__Equipment__Info__Type) \
	X(DCC__NONE__User__Equipment__Info__Value) \
	X(DCC__NONE__Service__Context__Id) \
	X(DNAS__NONE__Called__Station__Id) \
	X(DNAS__NONE__Framed__IP__Address) \
	X(DNAS__NONE__Framed__IPv6__Prefix) \
	X(DCC__NONE__Rating__Group) \
	X(MIPv6__NONE__Service__Selection) \
	X(GI__3GPP__3GPP__Charging__Id) \
	X(GI__3GPP__3GPP__PDP__Type) \
	X(GI__3GPP__3GPP__NSAPI) \
	X(GI__3GPP__3GPP__Selection__Mode) \
	X(GI__3GPP__3GPP__Charging__Characteristics) \
	X(GI__3GPP__3GPP__SGSN__MCC__MNC) \
	X(GI__3GPP__3GPP__RAT__Type) \
	X(GI__3GPP__3GPP__User__Location__Info) \
	X(GI__3GPP__3GPP__MS__TimeZone) \
	X(DCA__3GPP__GGSN__Address) \
	X(DCA__3GPP__Volume__Quota__Threshold) \
	X(DCA__3GPP__Reporting__Reason) \
	X(DCA__3GPP__Service__Information) \
	X(DCA__3GPP__PS__Information) \
	X(DCA__3GPP__PDP__Address) \
	X(DCA__3GPP__SGSN__Address) \
	X(DCA__3GPP__AoC__Request__Type) \
	X(PCC__3GPP__QoS__Information) \
	X(PCC__3GPP__QoS__Class__Identifier) \
	X(PCC__3GPP__RAT__Type) \
	X(PCC__3GPP__Allocation__Retention__Priority) \
	X(PCC__3GPP__APN__Aggregate__Max__Bitrate__DL) \
	X(PCC__3GPP__APN__Aggregate__Max__Bitrate__UL) \
	X(PCC__3GPP__Priority__Level) \
	X(PCC__3GPP__Pre__emption__Capability) \
	X(PCC__3GPP__Pre__emption__Vulnerability) \
	X(PCC__3GPP__Default__EPS__Bearer__QoS) \
	X(RX__3GPP__Max__Requested__Bandwidth__DL) \
	X(RX__3GPP__Max__Requested__Bandwidth__UL) \
	X(AAA__3GPP__Subscription__Data) \
	X(AAA__3GPP__ULR__Flags) \
	X(AAA__3GPP__ULA__Flags) \
	X(AAA__3GPP__Visited__PLMN__Id) \
	X(AAA__3GPP__Requested__EUTRAN__Authentication__Info) \
	X(AAA__3GPP__Number__Of__Requested__Vectors) \
	X(AAA__3GPP__Immediate__Response__Preferred) \
	X(AAA__3GPP__Authentication__Info) \
	X(AAA__3GPP__E__UTRAN__Vector) \
	X(AAA__3GPP__Item__Number) \
	X(AAA__3GPP__Cancellation__Type) \
	X(AAA__3GPP__Context__Identifier) \
	X(AAA__3GPP__Subscriber__Status) \
	X(AAA__3GPP__Operator__Determined__Barring) \
	X(AAA__3GPP__All__APN__Configurations__Included__Indicator) \
	X(AAA__3GPP__APN__Configuration__Profile) \
	X(AAA__3GPP__APN__Configuration) \
	X(AAA__3GPP__EPS__Subscribed__QoS__Profile) \
	X(AAA__3GPP__AMBR) \
	X(AAA__3GPP__RAND) \
	X(AAA__3GPP__XRES) \
	X(AAA__3GPP__AUTN) \
	X(AAA__3GPP__KASME) \
	X(AAA__3GPP__PDN__Type) \
	X(AAA__3GPP__Subscribed__Periodic__RAU__TAU__Timer) \
	X(CxDx__3GPP__SIP__Number__Auth__Items) \
	X(CxDx__3GPP__SIP__Authentication__Scheme) \
	X(CxDx__3GPP__SIP__Authenticate) \
	X(CxDx__3GPP__SIP__Authorization) \
	X(CxDx__3GPP__SIP__Authentication__Context) \
	X(CxDx__3GPP__SIP__Item__Number) \
	X(CxDx__3GPP__Server__Assignment__Type) \
	X(CxDx__3GPP__Confidentiality__Key) \
	X(CxDx__3GPP__Integrity__Key)

#endif
