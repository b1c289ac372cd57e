/*
 * Calls the chosen ISP_Command member through a member pointer on the context's engine; a cleared
 * reset flag skips it unless whateverTheFlag forces it.
 */
#include "procedures/common/user_mode.h"

#include "procedures/common/procedure_result.h"

namespace kvn::procedures {

bool ReturnToUserMode(protocol::IspContext &context, UserModeCommand command, bool whateverTheFlag) {
  if (context.resetAfterProgram == 0 && !whateverTheFlag) return true;
  if (protocol::IspContext::CheckCommandResult((context.engine.*command)())) return true;
  return Fail(context, KVN_ISP_ERR_RETURN_USER_MODE);
}

}  // namespace kvn::procedures
