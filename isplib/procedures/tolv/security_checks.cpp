/*
 * Applies the Tolv security rules at connect time to the security word in bytes 2-3 of the
 * device's code option held in the context. RefuseCs3Device and GuardSecurityLevel only read that
 * word. WriteCodeOptionOnConnect replaces it with the job's requested word and sends it.
 * GuardSecurityLevel also sets codeOptionPending, which ProgramTolv reads to decide whether to
 * write the code option after verify.
 */
#include "procedures/tolv/security_checks.h"

#include "procedures/common/procedure_result.h"
#include "procedures/tolv/security_words.h"

namespace kvn::procedures {
namespace {

bool IsProtectionLevel(uint16_t word) { return word == kSecurityLevel1 || word == kSecurityLevel2; }

// The protection level that securityLevel asks for, as the device reports it.
bool DeviceAtRequestedLevel(uint32_t securityLevel, uint16_t deviceWord) {
  return (securityLevel == 1 && deviceWord == kSecurityLevel1) ||
         (securityLevel == 2 && deviceWord == kSecurityLevel2);
}

}  // namespace

bool RefuseCs3Device(const TolvChipRules &rules, protocol::IspContext &context) {
  if (rules.acceptsCs3 || SecurityWordOf(context.deviceCodeOption) != kSecurityCs3) return true;
  return Fail(context, KVN_ISP_ERR_SECURITY_REFUSED);
}

bool GuardSecurityLevel(const JobParameters &job, const TolvChipRules &rules,
                        protocol::IspContext &context) {
  if (!rules.guardsSecurityLevel) return true;
  // Pending by default and cleared only when the device already holds the requested level; for
  // example, securityLevel 2 with a device word of 0xA5A5 needs no new code option.
  context.codeOptionPending = 1;
  const uint16_t deviceWord = SecurityWordOf(context.deviceCodeOption);
  if (DeviceAtRequestedLevel(job.securityLevel, deviceWord)) {
    context.codeOptionPending = 0;
    return true;
  }
  // A word that is neither protection level, such as 0xFFFF, passes with the code option still
  // pending.
  if (!IsProtectionLevel(deviceWord)) return true;
  context.SetLastError(KVN_ISP_ERR_OTHER_PROTECTION);
  context.engine.ReturnUserMode07();  // best effort: the refusal stands either way
  return false;
}

bool WriteCodeOptionOnConnect(const JobParameters &job, const TolvChipRules &rules,
                              protocol::IspContext &context) {
  if (!rules.writesOptionOnConnect) return true;
  PutSecurityWord(context.deviceCodeOption, SecurityWord(rules.securityColumn, job.securityLevel));
  const protocol::CommandResult result =
      context.engine.SetEncryptionAlgorithm03Long(context.deviceCodeOption);
  if (protocol::IspContext::CheckCommandResult(result)) return true;
  return Fail(context, KVN_ISP_ERR_SECURITY_REFUSED);
}

}  // namespace kvn::procedures
