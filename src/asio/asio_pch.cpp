// Compiled only to make asio_pch.h's precompiled header, which the targets on
// the event loop share.
