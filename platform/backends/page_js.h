// SPDX-License-Identifier: GPL-2.0-or-later
//
// What the page gives the program, in web/page.js: each function that it
// merges into the program, declared here once for every side that calls
// them (the page's backend, web.cpp; its guest, net/guest_page.cpp; its
// sealing, net/crypto_page.cpp). Only the page's build has them.
#pragma once

extern "C" {

// The page's keys and pause.
void worm_page_listen(const char* pause_code, int pause_on_focus_loss);
int worm_page_take_key(char* code, int code_size, char* key, int key_size);
void worm_page_await_key();
int worm_page_paused();
void worm_page_go_on();
// A touch on the page's own keys, and the setup question being asked.
int worm_page_take_touch();
void worm_page_asking(int what, int player, int binding, int attack);

// Its sleeps.
int worm_page_sleeps_precisely();
void worm_page_sleep(double ms);

// Its canvas and stage.
int worm_page_stage(int* size);
void worm_page_layout(int fit, int width, int height);
void worm_page_put(const void* rgba, int x, int y, int width, int height);
void worm_page_put_fit(const void* rgba, int x, int y, int width, int height);

// Its gamepads.
int worm_page_pads(int* reports, int most);
void worm_page_pad_id(int index, char* id, int id_size);

// What it shows of the game's state, and the timing log.
void worm_page_set_state(const char* state);
void worm_page_log(int kind, int ms);
void worm_page_ended();

// A guest's connection to its host over the browser's WebSocket, its
// password and its news.
int worm_page_net_open(const char* url);
int worm_page_net_next(void* bytes, int size, int* length);
void worm_page_net_wait(int ms);
void worm_page_net_send(const void* bytes, int size);
void worm_page_net_close(int drop);
double worm_page_net_received();
int worm_page_password_key(const char* password, const void* salt, void* key);
int worm_page_ask_password(int wrong, char* password, int size);
void worm_page_guest(const char* news, const char* text);

// libsodium's own JavaScript build, for the page's sealing: 1 for done, 0
// for failed.
int worm_page_sodium_ready();
int worm_page_sodium_random(void* bytes, int size);
int worm_page_sodium_kx_keypair(void* public_key, void* secret_key);
int worm_page_sodium_kx_session(int guest, const void* public_key, const void* secret_key,
                                const void* other, void* receive, void* send);
int worm_page_sodium_hash(const void* data, int size, const void* key, int key_size, void* hash);
int worm_page_sodium_seal(const void* key, const void* nonce, const void* extra, int extra_size,
                          const void* plain, int size, void* out);
int worm_page_sodium_open(const void* key, const void* nonce, const void* extra, int extra_size,
                          const void* sealed, int size, void* out);
}
