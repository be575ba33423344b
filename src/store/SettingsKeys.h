#pragma once

// Every name the program stores in "Zarvo.ini" and the files beside it, in one place.
namespace zarvo::store::keys {

inline constexpr const char* SettingsFile = "Zarvo.ini";
inline constexpr const char* ContactListFile = "userlist.zv";

inline constexpr const char* MainSection = "Zarvo";
inline constexpr const char* Username = "Username";
inline constexpr const char* Parol = "Parol";
inline constexpr const char* Mail = "Mail";
inline constexpr const char* Remember = "Yadda saxla";
inline constexpr const char* Foto = "Foto";

// Keys of a contact's section, in the order the add-contact dialog writes them.
inline constexpr const char* Name = "Name";
inline constexpr const char* Email = "Email";
inline constexpr const char* Country = "Country";
inline constexpr const char* City = "City";
inline constexpr const char* Age = "Age";
inline constexpr const char* Cins = "Cins";
inline constexpr const char* Image = "Image";

}  // namespace zarvo::store::keys
