// Where the page keeps its data in the web view's storage. The stored names never change: users' data
// lives under them, whatever the product is called today.

// --- local storage ---

/** The accounts of this machine (a JSON list of user records). */
export const USERS_KEY = 'kolta.users.v1';
/** The id of the signed-in account. */
export const SESSION_KEY = 'kolta.session.v1';
/** "dark" or "light". */
export const THEME_KEY = 'kolta.theme';
/** The work folder of agent mode; absent when agent mode is off. */
export const ROOT_KEY = 'kolta.root';
/** "1" when agent mode runs safe actions without asking. */
export const AUTO_KEY = 'kolta.auto';
// The chosen model's key ("zumli.model") belongs to models/chosenModel.ts.

// --- indexed database ---

/** The database that held every account's conversations in clear, one list per account; it is emptied
 * account by account as each one signs in and its conversations move, encrypted, to PRIVATE_DB_NAME, and
 * deleted (files and all) once empty. */
export const DB_NAME = 'kolta-db';
/** The database of the encrypted conversations, one record per conversation. A database of its own, so the
 * clear bytes SQLite keeps in the old file's free pages go with that file. */
export const PRIVATE_DB_NAME = 'kolta-private';
