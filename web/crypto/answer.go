// SPDX-License-Identifier: GPL-2.0-or-later

// The page's answer to a host's password challenge, as the native side
// gives it with libsodium (platform/net/auth.cpp): a key from the password
// and the host's salt by Argon2id at libsodium's interactive limits, and a
// keyed BLAKE2b hash of the challenge under it. Both are Go's x/crypto,
// made for it; this program only joins them and hands the bytes to and
// from JavaScript (web/answer.js).
package main

import (
	"syscall/js"

	"golang.org/x/crypto/argon2"
	"golang.org/x/crypto/blake2b"
)

// libsodium's crypto_pwhash_OPSLIMIT_INTERACTIVE, MEMLIMIT_INTERACTIVE (in
// bytes) and the one lane its Argon2id uses. Browser.answer checks the
// answers against libsodium's, and tests/auth_answer.cpp asserts these at
// its build, so the two sides cannot drift apart.
const (
	opsLimit      = 2
	memLimit      = 64 << 20
	lanes         = 1
	keySize       = 32
	saltSize      = 16
	challengeSize = 32
	answerSize    = 32
)

// bytesOf copies a Uint8Array of `size` bytes (any size when negative), or
// says it is not one.
func bytesOf(value js.Value, size int) ([]byte, bool) {
	if value.Type() != js.TypeObject || !value.InstanceOf(js.Global().Get("Uint8Array")) {
		return nil, false
	}
	n := value.Get("length").Int()
	if size >= 0 && n != size {
		return nil, false
	}
	bytes := make([]byte, n)
	js.CopyBytesToGo(bytes, value)
	return bytes, true
}

// key(password, salt), each a Uint8Array: the key of the password with the
// host's salt, or null when the arguments are not as they must be. This is
// the slow half (64 MiB, a few passes), done once for a host.
func key(_ js.Value, args []js.Value) any {
	if len(args) != 2 {
		return nil
	}
	password, ok1 := bytesOf(args[0], -1)
	salt, ok2 := bytesOf(args[1], saltSize)
	if !ok1 || !ok2 {
		return nil
	}
	derived := argon2.IDKey(password, salt, opsLimit, memLimit/1024, lanes, keySize)
	wipe(password)
	return toJS(derived)
}

// answer(key, challenge), each a Uint8Array: the answer to the challenge
// under the key, or null when the arguments are not as they must be.
func answer(_ js.Value, args []js.Value) any {
	if len(args) != 2 {
		return nil
	}
	k, ok1 := bytesOf(args[0], keySize)
	challenge, ok2 := bytesOf(args[1], challengeSize)
	if !ok1 || !ok2 {
		return nil
	}
	mac, err := blake2b.New(answerSize, k)
	wipe(k)
	if err != nil {
		return nil
	}
	mac.Write(challenge)
	return toJS(mac.Sum(nil))
}

// toJS gives `bytes` to JavaScript as a Uint8Array, wiping Go's copy.
func toJS(bytes []byte) js.Value {
	out := js.Global().Get("Uint8Array").New(len(bytes))
	js.CopyBytesToJS(out, bytes)
	wipe(bytes)
	return out
}

// wipe clears a secret as soon as it has been used (what the collector
// keeps of copies is out of reach, as in any garbage-collected language).
func wipe(bytes []byte) {
	for i := range bytes {
		bytes[i] = 0
	}
}

func main() {
	js.Global().Set("wormKeyGo", js.FuncOf(key))
	js.Global().Set("wormAnswerGo", js.FuncOf(answer))
	// Stays, to answer whenever it is called.
	select {}
}
