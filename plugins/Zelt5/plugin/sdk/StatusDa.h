// plugins/Zelt5/plugin/sdk/StatusDa.h - the host status codes and the status object.
//
// Every driver operation ends with a ToIntMsgDa: a 32-bit code (0 success)
// and a wide message. Set(file, line, code) starts the message with the
// source file's base name and the position:
//
//   DataCache::ToIntMsgDa status;
//   status.Set("C:\\src\\main.src", 528, DataCache::eInterfaceDataErrorDa);
//   status << u"detail";   // message: "main(528): ERROR(65): detail"
//   throw status;
//
// Bare codes are thrown as DataCache::cErrCodeDa values.
#pragma once

#include <cstdint>

#include "qor/kelp/StringBase.h"

namespace DataCache {

// The enum's underlying type is uint32_t, and its values are the host's own codes, so renumbering
// an entry would change what the host reads; bare codes are thrown as these values.
enum cErrCodeDa : uint32_t {
  eOkDa = 0,
  eNotImplementedDa = 1,
  eIllegalMatrixDa = 10,
  eIllegalChannelDa = 11,
  eIllegalScalarDa = 12,
  eIllegalFlagDa = 13,
  eIllegalPositionDa = 14,
  eIllegalExternSwitchDa = 15,
  eIllegalInstanceDa = 16,
  eIllegalNamespaceDa = 17,
  eWrongValueTypeDa = 20,
  eWrongInputDa = 21,
  eWrongEntityTypeDa = 22,
  eWrongAttributeTypeDa = 23,
  eWrongAggregateTypeDa = 24,
  eWrongInterfaceDa = 25,
  eNoValueSetDa = 26,
  eNoEnumerationDa = 27,
  eNoInstIdentifierDa = 28,
  eNoDatabaseDa = 29,
  eNoHeaderVariableDa = 30,
  eNoEntityDa = 31,
  eNoSupertypeDa = 32,
  eNoSubtypeDa = 33,
  eNoInstanceDa = 34,
  eNoAttributeDa = 35,
  eNoScalarDa = 36,
  eNoChannelDa = 37,
  eNoMatrixDa = 38,
  eNoInterfaceDa = 39,
  eEntityNotEmptyDa = 40,
  eFlagPreventsOperationDa = 41,
  eModelContradictionDa = 42,
  eVirtualFunctionDa = 43,
  eNoDefinedValueDa = 44,
  eEntityExistsAlreadyDa = 50,
  eAttributeExistsAlreadyDa = 51,
  eInstanceExistsAlreadyDa = 52,
  eInterfaceExistsAlreadyDa = 53,
  eInterfaceNoConnectionDa = 60,
  eInterfaceNotImplementedDa = 61,
  eInterfaceOpenEnvErrorDa = 62,
  eInterfaceCloseEnvErrorDa = 63,
  eInterfaceMetaDataErrorDa = 64,
  eInterfaceDataErrorDa = 65,
  eInterfaceGetModelErrorDa = 66,
  eInterfacePutModelErrorDa = 67,
  eInterfaceGetDataErrorDa = 68,
  eInterfacePutDataErrorDa = 69,
  eInterfacePutDataAsErrorDa = 70,
  eInterfaceGetValueErrorDa = 71,
  eInterfacePutValueErrorDa = 72,
  eInterfaceListDataErrorDa = 73,
  eInterfaceCountDataErrorDa = 74,
  eFileNotOpen = 80,
  eMemoryAllocError = 81,
  eNotInitializedDa = 82,
  eReadOnlyDa = 83,
  eNotEnoughDiskSpace = 84,
  eWarningNotAllAvailableDa = 101,
  eWarningMaxNumberReachedDa = 102,
  eNoValueDa = 150,
  eNoSelectCriterionDa = 151,
  eFilterNotDefinedDa = 152,
  eFilterAlreadyDefinedDa = 153,
  eMissingBracketOnDa = 154,
  eMissingBracketOffDa = 155,
  eFilterSyntaxErrorDa = 156,
  eOperatorNotSupportedDa = 157,
  eNoFilterOperandValueDa = 158,
  eNoNamespaceDa = 159,
};

// ToIntMsgDa pairs one code with a message that grows by appending, and it is thrown by value as a
// whole.
class ToIntMsgDa {
 public:
  ToIntMsgDa() = default;
  // The constructor is not explicit, so a cErrCodeDa converts implicitly wherever a ToIntMsgDa is
  // expected, and the message starts empty.
  ToIntMsgDa(const cErrCodeDa &code) : code_(code) {}
  ToIntMsgDa(const cErrCodeDa &code, const qor::kelp::StringBase &message) : code_(code), message_(message) {}
  ToIntMsgDa(const ToIntMsgDa &) = default;
  // Copy assignment is defined in StatusDa.cpp, where it copies the code and the message and skips
  // self-assignment.
  ToIntMsgDa &operator=(const ToIntMsgDa &other);
  // Replaces the code only; the message stays.
  ToIntMsgDa &operator=(const cErrCodeDa &code) {
    code_ = code;
    return *this;
  }

  cErrCodeDa GetCode() const { return code_; }
  // Both getters return the same stored code.
  cErrCodeDa GetErrCode() const { return code_; }
  void SetCode(const cErrCodeDa &code) { code_ = code; }
  qor::kelp::StringBase GetMessage() const { return message_; }
  void SetMessage(const qor::kelp::StringBase &message) { message_ = message; }
  // Unlike operator= with a code, this overload replaces the message too.
  void Set(const cErrCodeDa &code, const qor::kelp::StringBase &message) {
    code_ = code;
    message_ = message;
  }
  // Clear resets the status to eOkDa with an empty message.
  void Clear();
  // Clears, stores the code and starts the message with
  // "<base name>(<line>): ERROR(<code>): ".
  ToIntMsgDa &Set(const char *sourceFile, int line, const cErrCodeDa &code);

  // Small integers are widened to long long before formatting, so a signed char of 65 appends "65"
  // and not a character.
  ToIntMsgDa &operator<<(signed char value) { return AppendSigned(value); }
  ToIntMsgDa &operator<<(short value) { return AppendSigned(value); }
  ToIntMsgDa &operator<<(int value) { return AppendSigned(value); }
  // Unsigned values are widened to unsigned long long, so an unsigned char of 200 appends "200".
  ToIntMsgDa &operator<<(unsigned char value) { return AppendUnsigned(value); }
  ToIntMsgDa &operator<<(unsigned short value) { return AppendUnsigned(value); }
  ToIntMsgDa &operator<<(unsigned value) { return AppendUnsigned(value); }
  // Native long and long long are 64-bit here: "%I64i" / "%I64u".
  ToIntMsgDa &operator<<(long value) { return AppendSigned(value); }
  ToIntMsgDa &operator<<(long long value) { return AppendSigned(value); }
  ToIntMsgDa &operator<<(unsigned long value) { return AppendUnsigned(value); }
  ToIntMsgDa &operator<<(unsigned long long value) { return AppendUnsigned(value); }
  // A float is widened to double and printed with %g to six significant digits, so 1234567.0f
  // appends "1.23457e+06".
  ToIntMsgDa &operator<<(float value) { return AppendDouble(value); }
  ToIntMsgDa &operator<<(double value) { return AppendDouble(value); }
  // The text is appended unchanged, with no separator added.
  ToIntMsgDa &operator<<(const qor::kelp::StringBase &text) {
    message_ += text;
    return *this;
  }
  ToIntMsgDa &operator<<(const char16_t *text) {
    message_ += text;
    return *this;
  }
  // ANSI text (the system code page); null appends nothing.
  ToIntMsgDa &operator<<(const char *text) {
    // A null pointer is skipped, so the message is left unchanged.
    if (text) message_ += text;
    return *this;
  }

  // The four comparisons look only at the code and ignore the message, and they work with the
  // status on either side.
  friend bool operator==(const ToIntMsgDa &status, const cErrCodeDa &code) { return status.code_ == code; }
  friend bool operator!=(const ToIntMsgDa &status, const cErrCodeDa &code) { return status.code_ != code; }
  friend bool operator==(const cErrCodeDa &code, const ToIntMsgDa &status) { return status.code_ == code; }
  friend bool operator!=(const cErrCodeDa &code, const ToIntMsgDa &status) { return status.code_ != code; }

 private:
  // The Append helpers format the value with snprintf into a local buffer and then append that
  // text to the message.
  ToIntMsgDa &AppendSigned(long long value);
  ToIntMsgDa &AppendUnsigned(unsigned long long value);
  ToIntMsgDa &AppendDouble(double value);

  // The default of eOkDa means a default-constructed status reports success.
  cErrCodeDa code_ = eOkDa;
  qor::kelp::StringBase message_;
};

}  // namespace DataCache
