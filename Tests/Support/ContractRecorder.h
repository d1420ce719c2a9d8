#pragma once

#include "KRXFoundation/SharedObject.h"
#include "zefkit/Contract.h"

#include <memory>
#include <vector>

namespace Testing
{
/// Collects the contract violations of all threads for as long as it lives.
class ContractRecorder
{
public:
    ContractRecorder()
        : mPrevious(
              zefkit::SetContractHandler([expressions = mExpressions](const zefkit::ContractViolation& inViolation)
                                         { expressions->Write()->emplace_back(inViolation.mExpression); }))
    {
    }

    ~ContractRecorder() { zefkit::SetContractHandler(std::move(mPrevious)); }

    ContractRecorder(const ContractRecorder&) = delete;
    ContractRecorder& operator=(const ContractRecorder&) = delete;

    /// The text of each failed check, in order.
    std::vector<std::string> GetExpressions() const { return *mExpressions->Read(); }

private:
    using Expressions = KRX::SharedObject<std::vector<std::string>>;

    /// Shared with the handler, which another thread may still be running when the recorder goes.
    const std::shared_ptr<Expressions> mExpressions = std::make_shared<Expressions>();
    zefkit::ContractHandler mPrevious;
};
} // namespace Testing
