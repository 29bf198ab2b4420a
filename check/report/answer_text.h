#pragma once

// What the reports say of an answer and of a request, in words: the
// expected and the received side of every outcome.

#include <string>

#include "check/peer/peer_request.h"

namespace sharelock::check {

// "success", "error 70", or what came instead of an answer.
std::string DescribeAnswer(int error);

// What a read brought, against what it should have: "the 50 bytes written",
// or where the first byte differs, or the error.
std::string DescribeBytes(const peer::PeerReply& reply, const std::string& expected);

// "50 zero bytes" or "the 50 bytes written".
std::string BytesLabel(const std::string& bytes);

// "B opens ES", "A locks record 3": a step named by what it asks.
std::string DescribeRequest(int copy, const peer::PeerRequest& request);

// The sharing grid's short form of an answer: "ok", "70", or "?" where
// none came.
std::string AnswerCell(int error);

}  // namespace sharelock::check
