#include "procedures/common/user_mode.h"

#include "procedures/common/procedure_result.h"

namespace kvn::procedures {

bool ReturnToUserMode(protocol::IspContext &context) {
  if (context.resetAfterProgram == 0) return true;
  if (protocol::IspContext::CheckCommandResult(context.engine.ReturnUserMode07())) return true;
  return Fail(context, KVN_ISP_ERR_RETURN_USER_MODE);
}

}  // namespace kvn::procedures
