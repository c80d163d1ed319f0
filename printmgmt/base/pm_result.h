// The result codes of kelvpm, in one table with their texts. Every layer answers with
// these and the TNV API passes a lower layer's code up unchanged, so a caller may meet
// any of them; the values never change (callers and their logs compare them).
#pragma once

namespace kelv::pm {

inline constexpr int kPmOk = 0;
inline constexpr int kPmFailed = -1;          // a system call failed, or no such address
inline constexpr int kPmBadArgument = -2;     // also: a target of a kind the call cannot use
inline constexpr int kPmNoMemory = -3;
inline constexpr int kPmUnsupported = -5;     // no such form, option or command
inline constexpr int kPmRefused = -7;         // refused, missing or out of range
inline constexpr int kPmNotBound = -8;        // no device bound, or nothing selected
inline constexpr int kPmNoLibrary = -10;      // a platform library or one of its functions missing
inline constexpr int kPmIndexOutOfRange = -11;
inline constexpr int kPmSecurityFailed = -200;  // the SNMPv3 library failed otherwise
inline constexpr int kPmNoSocket = -201;        // the socket could not be made
inline constexpr int kPmCannotBind = -202;      // the socket could not be bound to its local address
inline constexpr int kPmTimeout = -203;         // no answer within the time-out and retries
inline constexpr int kPmReceiveFailed = -204;
inline constexpr int kPmSendFailed = -205;
inline constexpr int kPmTooBig = -210;          // the answer reports tooBig
inline constexpr int kPmTooLarge = -211;        // the request does not fit the target's maximum size
inline constexpr int kPmCannotSplit = -212;     // one binding is too big on its own
inline constexpr int kPmAuthenticationFailed = -213;  // SNMPv3: wrong authentication pass phrase, or a damaged answer
inline constexpr int kPmUserRefused = -214;     // SNMPv3: unknown user, its security level or privacy
inline constexpr int kPmUndecodable = -250;
inline constexpr int kPmOtherRequest = -251;    // an answer to another request
inline constexpr int kPmWalkNotIncreasing = -252;
inline constexpr int kPmWalkTooManyRows = -253;
inline constexpr int kPmErrorAnswer = -254;     // the answer to a set reports an error status
inline constexpr int kPmNotEchoed = -255;       // the answer to a set does not echo the objects set
inline constexpr int kPmBadIndex = -401;        // a malformed table index in an OID

// The code in words, for messages to people.
constexpr const char* PmResultText(int code) {
    switch (code) {
        case kPmOk:
            return "success";
        case kPmBadArgument:
            return "bad argument or unsupported device";
        case kPmNoMemory:
            return "no memory";
        case kPmUnsupported:
            return "not supported";
        case kPmRefused:
            return "refused or no value";
        case kPmNotBound:
            return "no device bound";
        case kPmIndexOutOfRange:
            return "index out of range";
        case kPmNoLibrary:
            return "the SNMPv3 library is not available";
        case kPmTimeout:
            return "no answer within the time-out";
        case kPmReceiveFailed:
            return "no answer could be received";
        case kPmSendFailed:
            return "the request could not be sent (no route to the address?)";
        case kPmTooBig:
        case kPmTooLarge:
        case kPmCannotSplit:
            return "the request is too big for the device";
        case kPmAuthenticationFailed:
            return "SNMPv3 authentication failed (wrong authentication pass phrase, or an answer damaged on the way)";
        case kPmUserRefused:
            return "the SNMPv3 user was refused (unknown user, or a security level, privacy pass phrase or time it "
                   "does not accept)";
        case kPmUndecodable:
            return "undecodable answer";
        case kPmOtherRequest:
            return "the answers belonged to other requests";
        case kPmWalkNotIncreasing:
        case kPmWalkTooManyRows:
            return "the device's table does not end";
        case kPmErrorAnswer:
            return "the device answered with an error status";
        case kPmNotEchoed:
            return "the device's answer does not echo the objects set";
        default:
            return "failure";
    }
}

}  // namespace kelv::pm
