// A virtual card in an in-process reader, connected and bound through the library.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "cardlib/card.h"
#include "cardlib/pkcs15.h"
#include "platform/virtual_reader.h"
#include "simcard/personalize.h"
#include "simcard/virtual_card.h"
#include "testing/cards.h"
#include "testing/temp_environment.h"

namespace cardlib_test {

inline const char* kReader = "Vaultix Test Reader";

// The registry, drives and system folder of the whole test program, in a folder removed at exit.
inline const vxtest::TempEnvironment& temp_environment() {
    static const vxtest::TempEnvironment environment;
    return environment;
}

// Keeps the platform's registry and folders out of $HOME.
inline void use_temp_environment() {
    temp_environment();
}

// The program's temporary folder.
inline const std::filesystem::path& temp_root() {
    return temp_environment().root();
}

class CardTest : public ::testing::Test {
  protected:
    void SetUp() override { use_temp_environment(); }

    void TearDown() override {
        if (p15) sc_pkcs15_unbind(p15);
        if (card) sc_disconnect_card(card, 0);
        if (ctx) sc_release_context(ctx);
        platform::detach_all_virtual_readers();
    }

    // Attaches the card, opens a context and returns our reader (null on failure).
    sc_reader_t* attach(simcard::CardModel model) {
        vcard = std::make_shared<simcard::VirtualCard>(std::move(model));
        platform::attach_virtual_reader(kReader, vcard);
        if (sc_establish_context(&ctx, "default") != 0) return nullptr;
        return find_reader(kReader);
    }

    sc_reader_t* find_reader(const std::string& name) {
        for (int i = 0; ctx && i < ctx->reader_count; ++i)
            if (name == ctx->reader[i]->name) return ctx->reader[i];
        return nullptr;
    }

    void bind(simcard::CardModel model) {
        sc_reader_t* reader = attach(std::move(model));
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(sc_connect_card(reader, 0, &card), 0);
        ASSERT_EQ(sc_pkcs15_bind(card, &p15), 0);
    }

    sc_pkcs15_object_t* object(unsigned type, int index = 0) {
        sc_pkcs15_object_t* objs[32];
        int n = sc_pkcs15_get_objects(p15, type, objs, 32);
        return index < n ? objs[index] : nullptr;
    }

    std::shared_ptr<simcard::VirtualCard> vcard;
    sc_context_t* ctx = nullptr;
    sc_card_t* card = nullptr;
    sc_pkcs15_card_t* p15 = nullptr;
};

}  // namespace cardlib_test
