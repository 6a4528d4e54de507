-- Template of a new clipboard database: copied to "nestrel.db" when none exists.
-- The indexes are not made here: they are created (and old ones replaced) at every start.
PRAGMA page_size = 4096;
PRAGMA encoding = 'UTF-8';
-- Rollback journal, the default mode.

BEGIN;
CREATE TABLE info (ver TEXT, ctime TEXT, note TEXT);
INSERT INTO info (ver, ctime, note) VALUES ('1.8.0', '2022-11-08, 13:23', NULL);

CREATE TABLE kx_table (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, ctime TEXT, md5 TEXT, pin_num INT, display_type INT, plain_text TEXT, dt_text TEXT, dt_html TEXT, dt_url TEXT, dt_color TEXT, dt_image BLOB, selection TEXT, pin_num_ctime INT, tags TEXT);
INSERT INTO sqlite_sequence (name, seq) VALUES ('kx_table', 0);
COMMIT;
