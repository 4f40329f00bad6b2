// The bar above the thread: sidebar toggle, conversation title, agent-mode controls, theme switch and the
// open conversation's menu.
import { useRef } from 'react';
import { folderName } from '../agent/workFolder';
import { MenuButton, type MenuItem } from '../theme/MenuButton';
import { ModelPicker } from '../models/ModelPicker';
import type { Models } from '../models/useModels';
import { Icon, IconButton } from '../theme/icons';
import { frenchSpacing } from '../theme/typography';
import type { AgentSettings } from './useAgentSettings';

export function TopBar({
  title,
  agent,
  dark,
  sidebarOpen,
  onToggleSidebar,
  onToggleTheme,
  models,
  menu,
}: {
  title: string;
  agent: AgentSettings;
  dark: boolean;
  sidebarOpen: boolean;
  onToggleSidebar: () => void;
  onToggleTheme: () => void;
  models: Models;
  /** The open conversation's actions; none for a new conversation. */
  menu: MenuItem[] | null;
}) {
  const { workFolder, auto } = agent;
  const folderChip = useRef<HTMLButtonElement>(null);
  return (
    <header className="topbar">
      <IconButton label="Barre latérale" icon="sidebar" expanded={sidebarOpen} onClick={onToggleSidebar} />
      <h1 className="top-title" title={title} dir="auto">
        {title}
      </h1>
      <div className="top-actions">
        <ModelPicker models={models} />
        <button
          ref={folderChip}
          type="button"
          className={workFolder === null ? 'chip ws' : 'chip ws on'}
          title={workFolder ?? 'Choisir un dossier de travail pour activer le mode agent'}
          onClick={() => void agent.pickWorkFolder()}
        >
          <Icon name="folder" small />
          <span className="chip-text">
            {workFolder === null ? 'Dossier de travail' : folderName(workFolder)}
          </span>
        </button>
        {workFolder !== null && (
          <>
            <button
              type="button"
              className="chip ws"
              title={frenchSpacing(
                auto
                  ? 'Auto : seules les actions risquées demandent votre accord'
                  : 'Validation : chaque écriture et commande demande votre accord',
              )}
              onClick={agent.toggleAuto}
            >
              {auto ? 'Auto' : 'Validation'}
            </button>
            <IconButton
              label="Désactiver le mode agent"
              icon="x"
              onClick={() => {
                agent.clearWorkFolder();
                // The button goes away with agent mode: focus stays on the control that turns it on again.
                folderChip.current?.focus();
              }}
            />
          </>
        )}
        <IconButton label="Changer de thème" icon={dark ? 'sun' : 'moon'} onClick={onToggleTheme} />
        {menu !== null && <MenuButton label="Plus d'actions" items={menu} />}
      </div>
    </header>
  );
}
