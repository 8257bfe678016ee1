#pragma once
// Whether the machine can reach the internet; the transfers ask before they
// connect. No reliable offline test exists on every platform, so a missing
// connection shows up as the transfer's own error instead.

bool IsInternetAvailable();
